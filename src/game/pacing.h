// Frame pacing: every mode runs at most QUORVELLE_FPS frames a second
// (default 240), waiting out the rest of each frame's time, so a run without
// vertical sync does not spin a core; input that arrives meanwhile is handed
// over at once. Owns pacing.
#pragma once

#include <chrono>

inline constexpr int DEFAULT_FPS = 240;
inline constexpr int MAX_FPS = 1000;

// The frame cap and the time the next frame may start. Written only by
// pacing.cpp.
struct pacing_state {
    int fps = DEFAULT_FPS;                          // 0: unpaced
    std::chrono::steady_clock::time_point next{};   // earliest start of the next frame
};
inline pacing_state pacing;

// Reads QUORVELLE_FPS (0 to 1000, default 240); dies on anything else.
void read_frame_cap();

// Sleeps until one frame period has passed since the last frame started.
// Unpaced, a frame after a flip goes on at once and one without a window
// waits a millisecond.
void pace_frame(bool flipped);

// The wait between two frames: true as soon as an input event is queued (the
// caller takes it and waits on), false once the next frame is due, whose
// period then starts as pace_frame's would. Unpaced, no input is waited for.
bool wait_for_input(bool window);

// One frame's time at fps frames a second.
std::chrono::steady_clock::duration frame_period(int fps);
