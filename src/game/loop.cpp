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
#include "replay/replay_log.h"

namespace {

bool exclusive_mode() { return settings.opt_mode >= 2; }

// One action: the scroll's keys first (the cover, the visible time, and the
// speed keys while a visible time is chosen), then the input judgement and
// speed keys.
void take_action(int action, int state, bool axis, int tick) {
    if (!exclusive_mode() && take_scroll_action(action, state, axis, tick)) return;
    handle_action(action, state, axis, tick);
}

// Every event that does not end play, translated into an action first.
// A play being recorded logs the action (true when it did); while a replay
// is watched, its own actions play the lanes instead.
bool handle_input_event(const SDL_Event& event, int now, replay_kind kind) {
    if (watching_replay()) return false;
    input_action a = translate_event(event);
    const bool logged = a.action != NO_ACTION;
    if (logged) log_replay_action(kind, a.action, a.state, a.axis, now);
    take_action(a.action, a.state, a.axis, now);
    return logged;
}

// The mines checked at this tick between frames ended play, for no action a
// replay would see: it checks them here too.
void log_mine_check(int tick) { log_replay_action(REPLAY_BETWEEN, NO_ACTION, 0, false, tick); }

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
        if (ends_play(event)) {
            log_replay_quit(now);
            return frame_outcome::ended;
        }
        handle_input_event(event, now, REPLAY_AT_FRAME);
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
            if (ends_play(event)) {
                log_replay_quit(tick);
                return frame_outcome::ended;
            }
            if (set_off_mines(tick)) {
                log_mine_check(tick);
                return frame_outcome::ended;
            }
            const bool logged = handle_input_event(event, tick, REPLAY_BETWEEN);
            if (gauge_ends_play()) {
                if (!logged) log_mine_check(tick);
                return frame_outcome::ended;
            }
        }
    }
    return frame_outcome::go_on;
}

frame_outcome run_frame() {
    int now = tick_clock();
    log_replay_frame(now);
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
    if (watching_replay()) {
        while (run_replay_frame() == frame_outcome::go_on) {}
        return;
    }
    while (run_frame() == frame_outcome::go_on) {}
}

////////////////////////////////////////////////////////////////////////////////
// Watching a replay: its frames run at their recorded ticks, each with the
// actions the play took at them and between them, so the judgements come
// out as they did; the real clock only paces them and chooses which to draw.

namespace {

// Until the real clock reaches tick, the viewer's events: Escape or a quit
// request stops the replay as it stops a play.
frame_outcome wait_for_replay_tick(int tick) {
    while (get_ticks() < tick) {
        SDL_Event event;
        while (frame_io.poll_event(&event))
            if (ends_play(event)) return frame_outcome::ended;
        frame_io.idle();
        if (video.screen) SDL_Delay(1);
    }
    return frame_outcome::go_on;
}

bool is_replay_action(const replay_event* e, replay_kind kind) { return e && e->kind == kind; }

}  // namespace

frame_outcome run_replay_frame() {
    const replay_event* frame = next_replay_step();
    // A record ends where its play ended; one cut short ends the replay there.
    if (!frame || frame->kind != REPLAY_FRAME) return frame_outcome::ended;
    const int now = replay_step_tick(*frame);
    take_replay_step();
    // The steps of run_frame, in its order, with the recorded tick.
    ease_play_speed();
    advance_clock(now);
    schedule_objects(now);
    sample_chart_position();
    if (gauge_ends_play()) return frame_outcome::ended;
    for (const replay_event* e = next_replay_step(); is_replay_action(e, REPLAY_AT_FRAME); e = next_replay_step()) {
        take_action(e->action, e->state, e->axis, now);
        take_replay_step();
        if (gauge_ends_play()) return frame_outcome::ended;
    }
    if (is_replay_action(next_replay_step(), REPLAY_QUIT)) return frame_outcome::ended;
    repeat_scroll_keys(now);
    if (set_off_mines(now)) return frame_outcome::ended;
    if (gauge_ends_play()) return frame_outcome::ended;
    if (play_is_over(play_clock.bottom)) return frame_outcome::ended;
    // A frame the real clock has already passed is not drawn: the replay
    // catches up instead of falling behind.
    if (get_ticks() <= now + 2) draw_frame(now);
    for (const replay_event* e = next_replay_step(); e && e->kind != REPLAY_FRAME; e = next_replay_step()) {
        if (e->kind == REPLAY_QUIT) return frame_outcome::ended;
        const int tick = replay_step_tick(*e);
        if (wait_for_replay_tick(tick) == frame_outcome::ended) return frame_outcome::ended;
        if (set_off_mines(tick)) return frame_outcome::ended;
        take_action(e->action, e->state, e->axis, tick);
        take_replay_step();
        if (gauge_ends_play()) return frame_outcome::ended;
    }
    const replay_event* next = next_replay_step();
    return next ? wait_for_replay_tick(replay_step_tick(*next)) : frame_outcome::ended;
}
