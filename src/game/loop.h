// The main loop: one pass per frame until play ends. A frame reads as its
// list of steps: clock, scheduling, input, mines, end test, drawing, flip,
// then the wait for the next frame, which takes input as it arrives.
// Owns the loop_io seam.
#pragma once

#include <SDL.h>

// The event queue, the page flip, the end of a window-less frame, and the
// wait between frames (true when input is queued, false when the next frame
// is due). Defaults go to SDL; simulations feed their own events and ticks.
struct loop_io {
    int (*poll_event)(SDL_Event* event);
    void (*flip)(SDL_Surface* screen);
    void (*idle)();
    bool (*wait_input)();
};
loop_io default_loop_io();
inline loop_io frame_io = default_loop_io();

// Whether a frame ends play or goes on.
enum class frame_outcome { go_on, ended };

// Runs frames until the chart is over, the player quits or a mine fails play.
void run_main_loop();

// One frame, in order: clock, scheduling, events, mines, end test, drawing,
// then the wait for the next, taking input as it comes. A play being recorded
// logs the frame's tick and every action.
frame_outcome run_frame();

// One frame of a replay being watched: the recorded frame's tick and the
// actions the play took with it and until the next, each at its own tick.
frame_outcome run_replay_frame();

// Takes every pending event; a quit request or Escape (down or up) ends play
// at once, leaving the rest of the queue.
frame_outcome take_events(int now);
bool ends_play(const SDL_Event& event);

// The end of a frame: the status line or the play field, the BGA, the flip.
void draw_frame(int now);

// Until the next frame is due, every event as it arrives, judged at the tick
// it was taken; mines the shifted line passed before it are set off first.
// Escape or a quit request ends play at once, leaving the rest of the queue.
frame_outcome take_events_until_next_frame();
