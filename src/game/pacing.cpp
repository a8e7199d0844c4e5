// Frame pacing: a deadline per frame, slept out with the steady clock.
#include "game/pacing.h"

#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "platform/env_number.h"
#include "platform/errors.h"
#include "platform/input_wait.h"

using std::chrono::steady_clock;

steady_clock::duration frame_period(int fps) {
    return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
}

void pace_frame(bool flipped) {
    if (pacing.fps <= 0) {
        if (!flipped) SDL_Delay(1);
        return;
    }
    steady_clock::time_point now = steady_clock::now();
    if (pacing.next > now) {
        std::this_thread::sleep_until(pacing.next);
        now = pacing.next;
    }
    // A frame that ran late starts the next period from now: no burst of
    // frames to catch up.
    pacing.next = now + frame_period(pacing.fps);
}

bool wait_for_input(bool window) {
    if (pacing.fps <= 0) {
        pace_frame(window);
        return false;
    }
    // A frame that ran late starts the next period from now, as in pace_frame.
    const bool on_time = pacing.next > steady_clock::now();
    for (;;) {
        if (input_queued()) return true;
        steady_clock::time_point now = steady_clock::now();
        if (now >= pacing.next) {
            pacing.next = (on_time ? pacing.next : now) + frame_period(pacing.fps);
            return false;
        }
        wait_for_input_until(pacing.next, window);
    }
}

void read_frame_cap() {
    pacing.fps = DEFAULT_FPS;
    const char* text = std::getenv("QUORVELLE_FPS");
    if (!text) return;
    std::optional<int> fps = whole_number_in(text, 0, MAX_FPS);
    if (!fps) die("Invalid value of QUORVELLE_FPS: %s (frames a second from 0 to 1000; 0 means unpaced)", text);
    pacing.fps = *fps;
}
