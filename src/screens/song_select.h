// The way in for a folder: `quorvelle DIR` scans DIR into the library with its
// progress in the window, then runs the song select on it, each play in a
// child process and the result screen after it, until the player quits.
#pragma once

#include <string>
#include <vector>

#include <SDL.h>

#include "screens/select_list.h"

// Whether the path names a folder (a library to open rather than a chart).
bool is_library_folder(const std::string& path);

// Opens library.db and scores.db in the data folder for the select. A
// scores.db that cannot be opened or written for want of room or an I/O
// error is one warning, and the select goes on with its plays unrecorded; a
// damaged, foreign or newer one ends the program, as ever. A library.db that
// cannot be opened (a damaged one is made anew) gives way to a library in
// memory for this run; false only when not even that can be made.
bool open_select_databases();

// Scans root, runs the song select on it; returns the exit status. Without a
// window (-X, or no picture driver starts) it stops at once with one line
// suggesting --scan, status 1.
int run_song_select(const std::string& root);

// What one event asks of the list: the keyboard's own keys first, then the
// game keys as bound (read_select_bindings must have run).
select_key select_key_for_event(const SDL_Event& e);

// The key layout a play of chart records its standing under, as the play
// would choose it: the -K key specs, else the -k preset of the table,
// else the one detection chose when the chart was indexed.
std::string play_layout(const chart_row& chart);

// Each chart's standing in the layout its play would use (those never played
// so are left out; the list matches the rest by SHA-256).
std::vector<chart_score> scores_for_play_layouts(const std::vector<chart_row>& charts);

// Binds the game keys from the environment as for a 7-key play with the
// pedal, which the select screen's game keys follow.
void read_select_bindings();

// Starts the pictures' and the previews' threads; one that cannot start (a
// thread or memory limit) warns and the select goes on without it.
void start_select_threads();

// From here on, an exit() (a fatal error) first stops and joins the select's
// threads (pictures, previews): a joinable thread destroyed with the static
// objects would end the process in std::terminate instead.
void stop_select_threads_at_exit();
