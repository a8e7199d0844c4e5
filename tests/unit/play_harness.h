// A fake clock, mixer, movie player and event queue for simulating plays
// frame by frame, and a fresh play state for each test.
#pragma once

#include <deque>
#include <vector>

#include <SDL.h>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/timeline.h"
#include "game/clock.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/loop.h"
#include "game/schedule.h"
#include "game/scroll.h"
#include "game/status.h"
#include "gfx/video.h"
#include "input/bindings.h"
#include "platform/errors.h"
#include "resources/loader.h"
#include "shell/options.h"

namespace harness {

struct sound_start { int key, group; };
struct movie_call { char what; bga_movie* movie; }; // 's'top, 'r'ewind, 'p'lay

inline int now = 0;               // the fake tick
inline int frame_ms = 10;         // how far the idle step moves it each frame
inline std::vector<sound_start> sounds;
inline std::vector<movie_call> movies;
inline bool background = false;   // a background sound still plays
inline bool any_sound = false;    // any sound but the beep still plays
inline int beeps = 0;             // beeps of the speed keys
inline std::vector<int> presses;  // lanes pressed, in order
inline std::deque<SDL_Event> events;
struct timed_event { int tick; SDL_Event event; };
inline std::deque<timed_event> timed_events; // arrive between frames, at their ticks
inline int frame_due = 0;         // the next frame's tick while the loop waits for it
inline bool waiting = false;
inline int frames = 0;            // frames that reached the idle step or the flip
inline int frame_limit = 100000;  // a quit request is queued after this many frames

inline SDL_Event quit_event() { SDL_Event e{}; e.type = SDL_QUIT; return e; }
inline SDL_Event key_event(Uint8 type, SDLKey sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

// The end of a frame: the fake clock moves on; a play that will not end is
// stopped by a quit request.
inline void next_frame() {
    now = add_ticks(now, frame_ms);
    if (++frames >= frame_limit) events.push_back(quit_event());
}

// The wait between frames: an event timed before the next frame's tick (which
// the flip or idle step has set) arrives at its own tick; then the clock
// stands at the next frame's tick.
inline bool wait_input() {
    if (!waiting) {
        frame_due = now;
        waiting = true;
    }
    if (!timed_events.empty() && timed_events.front().tick < frame_due) {
        now = timed_events.front().tick;
        events.push_back(timed_events.front().event);
        timed_events.pop_front();
        return true;
    }
    now = frame_due;
    waiting = false;
    return false;
}

// Fresh chart (every measure 1.0 long) and play state at tempo bpm, the seams
// pointed at the fakes. The caller adds objects and then calls start().
inline void reset(double bpm = 120.0, int mode = 0) {
    chart = {};
    chart._shorten.fill(1.0);
    chart.initbpm = bpm;
    chart.length = 1000.0;
    stats = {};
    timeline = {};
    settings = {};
    settings.opt_mode = mode;
    play_clock = {};
    grades = {};
    gauges = {};
    sched = {};
    judge = {};
    scroll = {};
    ::presses = {};
    bindings = {};
    keyspec = {};
    status_line = {};
    console = {};
    resources.imgres.fill({});
    video.screen = nullptr;
    now = 0;
    frame_ms = 10;
    sounds.clear();
    movies.clear();
    events.clear();
    timed_events.clear();
    waiting = false;
    beeps = 0;
    presses.clear();
    background = any_sound = false;
    frames = 0;
    frame_limit = 100000;
    get_ticks = [] { return now; };
    sched_io = {
        [](int key, int group) { sounds.push_back({key, group}); },
        [] { return background; },
        [] { return any_sound; },
        [](bga_movie* m) { movies.push_back({'s', m}); },
        [](bga_movie* m) { movies.push_back({'r', m}); },
        [](bga_movie* m) { movies.push_back({'p', m}); },
    };
    judge_io = {
        [](int key, int group) { sounds.push_back({key, group}); },
        [] { ++beeps; },
        [](int c, int) { presses.push_back(c); },
    };
    frame_io = {
        [](SDL_Event* e) {
            if (events.empty()) return 0;
            *e = events.front();
            events.pop_front();
            return 1;
        },
        [](SDL_Surface*) { next_frame(); },
        [] { next_frame(); },
        wait_input,
    };
}

// Starts play as phases 15 and 17 do, at the current fake tick.
inline void start() {
    start_play_clock();
    compute_gradefactor();
}

// Runs one frame at tick t (the idle step then moves the fake clock on).
inline frame_outcome frame_at(int t) {
    now = t;
    return run_frame();
}

// Runs frames until play ends or limit frames have passed; returns the frames run.
inline int run_until_end(int limit) {
    for (int n = 1; n <= limit; ++n)
        if (run_frame() == frame_outcome::ended) return n;
    return limit + 1;
}

}  // namespace harness
