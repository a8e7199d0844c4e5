// The way in for a folder: `quorvelle DIR` scans DIR into the library with its
// progress in the window, then runs the song select on it, each play in a
// child process and the result screen after it, until the player quits.
#pragma once

#include <string>

// Whether the path names a folder (a library to open rather than a chart).
bool is_library_folder(const std::string& path);

// Scans root, runs the song select on it; returns the exit status.
int run_song_select(const std::string& root);
