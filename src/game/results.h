// The results at the end of play: the clear or failure message with the grade
// counts, the maximum combo and the score in normal play; the status line
// blanked in exclusive mode.
#pragma once

#include <string>

// Moves pcur past the remaining objects that are not notes to judge.
void skip_trailing_non_notes();

// The end of normal play before anything reads the grades: the trailing
// objects skipped and, when the chart was played to its end (not failed at
// once), every note not yet judged swept as a MISS.
void settle_results();

// The results of normal play, or "" when notes to judge are left.
// Expects settle_results to have run.
std::string results_text();

// The end of play, phase 19: results to the standard output (normal play),
// the status line cleared on the standard error stream (exclusive mode).
void print_results();

// Writes text to the real standard output (diverted for libraries or not);
// when it cannot be written (a full disk, a closed stream) the run ends with
// status 1 and one line on the standard error stream says why.
void write_results(const std::string& text);
