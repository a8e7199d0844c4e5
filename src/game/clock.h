// The play clock: ticks to chart positions through tempo changes, stops and
// measure lengths.
#pragma once

// Starts the clock at the current tick.
void start_play_clock();
