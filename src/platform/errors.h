// The program's only two reporters: die (fatal, status 1) and warn. Owns
// console_state, what warn must know of the console's last line.
#pragma once

#include <cstdarg>
#include <string>

// Longest fatal message shown; longer ones are cut.
inline constexpr int MAX_FATAL_MESSAGE = 511;

// Formats a fatal message the way die shows it: printf-style, cut to 511 characters.
std::string format_fatal_message(const char* format, va_list args);

// Writes the message to the standard error stream as one line, shows it in a
// box on a desktop, and ends the process with status 1 (atexit handlers run).
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a self-overwriting line (the loading progress, the status line) is
// on the console, without a line feed after it. Written only by errors.cpp.
struct console_state {
    bool line_open = false;
    int saved_stdout = -1; // the real standard output while libraries are diverted
    bool no_fatal_box = false; // a play started from the song select: its parent shows the message
};
inline console_state console;

// From here on die shows no box: the message on the standard error stream is
// read by the song select that started this play.
void keep_fatal_messages_on_console();

// Called after writing a self-overwriting line to the standard error stream.
void note_console_line_open();

// Writes "*** Warning: ", the message and a line feed to the standard error
// stream; an open self-overwriting line is blanked first, so the warning
// starts a line of its own. A message that is not UTF-8 is shown converted
// from CP932 (names quoted from the chart).
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From here on, what libraries print on the standard output goes to the
// standard error stream: the standard output carries only the results.
void divert_library_output();
// Where the results go: the real standard output, diverted or not.
int results_fd();

// Puts /dev/null, opened read-only, on each of the standard streams 0 to 2
// that was closed when the program started, so that no file the program opens
// later takes its place and receives the results or warnings; writes to it
// then fail, as they would on the closed stream.
void guard_standard_streams();
