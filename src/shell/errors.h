// The program's only two reporters: die (fatal, status 1) and warn.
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

// Writes "*** Warning: ", the message and a line feed to the standard error stream.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts /dev/null, opened read-only, on each of the standard streams 0 to 2
// that was closed when the program started, so that no file the program opens
// later takes its place and receives the results or warnings; writes to it
// then fail, as they would on the closed stream.
void guard_standard_streams();
