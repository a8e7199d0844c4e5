// Fatal errors and warnings: die writes the message, shows it in a box on a
// desktop and ends the process; warn writes a line. No state.
#include "shell/errors.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/dialogs.h"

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
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (fatal_box_available()) {
        // A full-screen SDL window holds the keyboard and the pointer, so the
        // box could never be answered: close the window first.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        show_fatal_box(message);
    }
    std::exit(1);
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("*** Warning: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open takes the lowest free descriptor, which is fd itself.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}
