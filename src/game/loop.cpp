// The main loop: the frame's steps in order, each taking the frame's tick;
// between frames, each input event at the tick it was taken.
#include "game/loop.h"

#include "config/settings.h"
#include "game/bga_draw.h"
#include "game/clock.h"
#include "game/field.h"
#include "game/gauges.h"
#include "game/judge.h"
#include "game/pacing.h"
#include "game/schedule.h"
#include "game/scroll.h"
#include "game/status.h"
#include "gfx/video.h"
#include "input/bindings.h"

namespace {

bool exclusive_mode() { return settings.opt_mode >= 2; }

// The scroll's keys first (the cover, the visible time, and the speed keys
// while a visible time is chosen), then the input judgement and speed keys
// take every event that does not end play, translated into an action first.
void handle_input_event(const SDL_Event& event, int now) {
    input_action a = translate_event(event);
    if (!exclusive_mode() && take_scroll_action(a.action, a.state, a.axis, now)) return;
    handle_action(a.action, a.state, a.axis, now);
}

// Mines the shifted line has passed under a held key cost gauge or end play
// (normal play only). True when play must end.
bool set_off_mines(int now) { return check_mines(now); }

// The chosen gauge's graph follows the line through the chart (normal play).
void sample_chart_position() {
    if (settings.opt_mode == 0) sample_gauge_graph(chart.length > 0 ? play_clock.bottom / chart.length : 0.0);
}

// A survival gauge chosen for the play that has emptied ends it at once as
// failed, as a deadly mine does. True when play must end.
bool gauge_ends_play() {
    if (!chosen_gauge_emptied()) return false;
    sample_chart_position();
    end_play_failed();
    return true;
}

// The BGA layers.
void draw_bga(int now) { draw_bga_square(video.screen, now); }

}  // namespace

loop_io default_loop_io() {
    return {
        SDL_PollEvent,
        [](SDL_Surface* screen) { SDL_Flip(screen); },
        [] {},
        // SDL 1.2 does not wait for vertical sync, so every frame is paced,
        // and the pace is where input waits.
        [] { return wait_for_input(video.screen != nullptr); },
    };
}

bool ends_play(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return true;
    bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
    return key && event.key.keysym.sym == SDLK_ESCAPE;
}

frame_outcome take_events(int now) {
    SDL_Event event;
    while (frame_io.poll_event(&event)) {
        if (ends_play(event)) return frame_outcome::ended;
        handle_input_event(event, now);
        if (gauge_ends_play()) return frame_outcome::ended;
    }
    return frame_outcome::go_on;
}

void draw_frame(int now) {
    if (exclusive_mode())
        write_status_line(now);
    else
        draw_play_field(now);
    if (settings.opt_bga != 2) draw_bga(now);
    if (video.screen)
        frame_io.flip(video.screen);
    else
        frame_io.idle();
}

frame_outcome take_events_until_next_frame() {
    while (frame_io.wait_input()) {
        SDL_Event event;
        while (frame_io.poll_event(&event)) {
            int tick = get_ticks();
            if (ends_play(event)) return frame_outcome::ended;
            if (set_off_mines(tick)) return frame_outcome::ended;
            handle_input_event(event, tick);
            if (gauge_ends_play()) return frame_outcome::ended;
        }
    }
    return frame_outcome::go_on;
}

frame_outcome run_frame() {
    int now = tick_clock();
    schedule_objects(now);
    sample_chart_position();
    if (gauge_ends_play()) return frame_outcome::ended;
    if (take_events(now) == frame_outcome::ended) return frame_outcome::ended;
    repeat_scroll_keys(now);
    if (set_off_mines(now)) return frame_outcome::ended;
    if (gauge_ends_play()) return frame_outcome::ended;
    if (play_is_over(play_clock.bottom)) return frame_outcome::ended;
    draw_frame(now);
    return take_events_until_next_frame();
}

void run_main_loop() {
    status_line = {}; // the first exclusive-mode frame writes a status line
    while (run_frame() == frame_outcome::go_on) {}
}
