// Chart clean-up and statistics: the sort, the per-channel pruning, the
// counts the rest of the program shows and scores with, the compaction.
// Owns stats.
#pragma once

#include "chart/model.h"

// Figures of the cleaned chart. Written only by cleanup.cpp.
struct chart_stats {
    int nnotes = 0;            // notes to judge on played keys
    int haslongnote = 0;       // a long note on a played key
    int hasbpmchange = 0;      // at least one BPM object
    int maxscore = 0;          // printed with the results
    double originoffset = 0.0; // -1.0 when a note lies in measure 0
};
// One per thread, as chart is.
inline thread_local chart_stats stats;

// By time, then by type: negative, 0 or positive. Times that do not compare
// as ordered (NaN) count as equal.
int compare_obj(const obj& a, const obj& b);

// A key note with a sound becomes a background sound; anything else is removed.
void remove_or_replace_note(int i);

// Sorts the objects (stably: of equal objects the first read stays first)
// and makes every key channel playable.
void sort_and_clean_objects();

// Counts notes and sets the flags, maxscore and originoffset (needs keyspec);
// objects on keys the layout does not play go through remove_or_replace_note.
void compute_statistics();

// The maximum score for nnotes notes, summed in extended precision
// (saturates at INT_MAX for absurd counts).
int maxscore_for(int nnotes);

// The TOTAL of a chart of nnotes notes that names none:
// max(260, 7.605 n / (0.01 n + 6.5)).
double default_total(int nnotes);

// Drops removed objects.
void compact_objects();
