// One line and status 1 when the X connection breaks, through Xlib's I/O
// error handler. Owns display_loss.
#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Xlib calls this on the thread whose request found the connection gone, and
// ends the process itself if it returns: it never does.
int end_on_io_error(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    const std::string line = std::string("Lost the display ") + (name ? name : "") + "\n";
    // What is buffered goes out first; then no exit(): no destructor and no
    // atexit handler runs over a display that is gone.
    std::fflush(stdout);
    std::fflush(stderr);
    if (display_loss.say_so && ::write(STDERR_FILENO, line.data(), line.size()) < 0) {}
    ::_exit(1);
}

}  // namespace

void end_cleanly_on_display_loss(bool say_so) {
    display_loss.say_so = say_so;
    XSetIOErrorHandler(end_on_io_error);
}
