// Waiting for input between frames: on the X connection's descriptor when the
// window has one, so an event is taken the moment it arrives, else in slices
// of at most a millisecond. Owns input_wait.
#pragma once

#include <chrono>

// The X connection the window's events come on, looked up once a window
// exists. Written only by input_wait.cpp.
struct input_wait_state {
    bool looked_up = false; // asked SDL since the window opened
    int fd = -1;            // the connection's descriptor; -1 when there is none
    void* display = nullptr; // the Xlib display of the events
    int extra_fd = -1;       // another source of events waited on beside it, or -1
    void (*pump_extra)() = nullptr; // moves what that source has into SDL's queue
};
inline input_wait_state input_wait;

// Whether an input event is queued, after taking in what the window system
// (and the extra source) has.
bool input_queued();

// Waits on fd as well from now on, pump moving its events into SDL's queue (a
// play started from the song select gets its window's keys on a pipe).
void watch_extra_input(int fd, void (*pump)());

// Returns when the X connection has something to read or at deadline; with
// no descriptor, after at most a millisecond. window: a window is open.
void wait_for_input_until(std::chrono::steady_clock::time_point deadline, bool window);
