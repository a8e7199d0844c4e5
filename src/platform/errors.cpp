// Fatal errors and warnings: die writes the message, shows it in a box on a
// desktop and ends the process; warn writes a line, blanking an open progress
// or status line first. Owns console (the console's last line, the diverted
// standard output).
#include "platform/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/dialogs.h"
#include "text/encoding.h"

std::string format_fatal_message(const char* format, va_list args) {
    std::vector<char> buffer(MAX_FATAL_MESSAGE + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return buffer.data();
}

void die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_fatal_message(format, args);
    va_end(args);
    // The console is where a user of a command-line program looks first; the
    // box is for a desktop start without one.
    if (console.line_open) std::fprintf(stderr, "\r%72s\r", "");
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (!console.no_fatal_box && fatal_box_available()) {
        // A full-screen SDL window holds the keyboard and the pointer, so the
        // box could never be answered: close the window first.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        show_fatal_box(message);
    }
    std::exit(1);
}

void note_console_line_open() { console.line_open = true; }

void keep_fatal_messages_on_console() { console.no_fatal_box = true; }

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> buffer(static_cast<size_t>(std::max(length, 0)) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    if (console.line_open) std::fprintf(stderr, "\r%72s\r", "");
    console.line_open = false;
    std::string message = console_text(buffer.data());
    std::fprintf(stderr, "*** Warning: %s\n", message.c_str());
}

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open takes the lowest free descriptor, which is fd itself.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

void divert_library_output() {
    if (console.saved_stdout >= 0) return;
    std::fflush(stdout);
    console.saved_stdout = ::dup(1);
    if (console.saved_stdout >= 0) ::dup2(2, 1);
}

int results_fd() { return console.saved_stdout >= 0 ? console.saved_stdout : 1; }
