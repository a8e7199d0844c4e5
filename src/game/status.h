// The console status line of exclusive mode: elapsed and total time, position,
// tempo and notes played, rewritten in place at most every 47 ms. Owns
// status_line.
#pragma once

#include <string>

struct status_line_state {
    int lastinfo = -1000; // tick of the last status line; -1000 makes the first frame write one
};
inline status_line_state status_line;

// Writes the status line to the standard error stream when more than 46 ms
// have passed since the last one.
void write_status_line(int now);

// The status line for tick now (from the clock, the grades and the chart's figures).
std::string status_line_text(int now);
