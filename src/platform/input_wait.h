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
};
inline input_wait_state input_wait;

// Whether an input event is queued, after taking in what the window system has.
bool input_queued();

// Returns when the X connection has something to read or at deadline; with
// no descriptor, after at most a millisecond. window: a window is open.
void wait_for_input_until(std::chrono::steady_clock::time_point deadline, bool window);
