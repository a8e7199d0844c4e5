// Waiting for input: SDL_GetWMInfo gives the X connection; what Xlib has
// already read off it is taken first, since select only sees what is unread.
#include "platform/input_wait.h"

#include <algorithm>
#include <thread>

#include <sys/select.h>

#include <SDL.h>
#include <SDL_syswm.h>

using std::chrono::steady_clock;

namespace {

constexpr steady_clock::duration SLICE = std::chrono::milliseconds(1);

void look_up_connection() {
    input_wait.looked_up = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    input_wait.display = info.info.x11.display;
    input_wait.fd = ConnectionNumber(info.info.x11.display);
}

bool xlib_has_events() {
    auto* display = static_cast<Display*>(input_wait.display);
    return XEventsQueued(display, QueuedAlready) > 0;
}

// select on the descriptor (and the extra source) until one is readable or
// the deadline.
void wait_on_connection(steady_clock::duration left) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval timeout{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(input_wait.fd, &readable);
    if (input_wait.extra_fd >= 0) FD_SET(input_wait.extra_fd, &readable);
    select(std::max(input_wait.fd, input_wait.extra_fd) + 1, &readable, nullptr, nullptr, &timeout);
}

}  // namespace

void watch_extra_input(int fd, void (*pump)()) {
    input_wait.extra_fd = fd;
    input_wait.pump_extra = pump;
}

bool input_queued() {
    if (input_wait.pump_extra) input_wait.pump_extra();
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0;
}

void wait_for_input_until(steady_clock::time_point deadline, bool window) {
    if (window && !input_wait.looked_up) look_up_connection();
    steady_clock::duration left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return;
    if (!window || input_wait.fd < 0) {
        std::this_thread::sleep_for(std::min(left, SLICE));
        return;
    }
    if (xlib_has_events()) return;
    wait_on_connection(left);
}
