// Logging and handing back a play's steps. Ticks are the play's whole
// milliseconds; a record keeps them in microseconds from the chart's start.
#include "replay/replay_log.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Steps are stamped and appended while recording, and read back through a cursor while playing;
// both modes share replay_log, so starting either discards what it held. A player peeks with
// next_replay_step, converts the time with replay_step_tick, then advances with take_replay_step.
void log_step(replay_event e, int tick) {
    if (replay_log.mode != replay_mode::recording) return;
    std::vector<replay_event>& steps = replay_log.record.events;
    // Widened before subtracting, so int cannot overflow: origin 500 and tick 1250 give 750000.
    e.tick_us = (static_cast<int64_t>(tick) - replay_log.origin_tick) * 1000;
    // Ticks never go back; should a clock ever, the record stays readable.
    if (!steps.empty()) e.tick_us = std::max(e.tick_us, steps.back().tick_us);
    steps.push_back(e);
}

}  // namespace

void start_recording_replay(replay_record header, int origin_tick) {
    replay_log = {};
    replay_log.mode = replay_mode::recording;
    replay_log.origin_tick = origin_tick;
    replay_log.record = std::move(header);
    // Events that came in with the header would otherwise precede the new ones and hold their
    // times up.
    replay_log.record.events.clear();
}

void start_playing_replay(replay_record r) {
    replay_log = {};
    replay_log.mode = replay_mode::playing;
    replay_log.record = std::move(r);
}

void set_replay_origin(int origin_tick) { replay_log.origin_tick = origin_tick; }

void log_replay_frame(int tick) { log_step({0, REPLAY_FRAME, 0, 0, false}, tick); }

void log_replay_action(replay_kind kind, int action, int state, bool axis, int tick) {
    log_step({0, kind, action, state, axis}, tick);
}

void log_replay_quit(int tick) { log_step({0, REPLAY_QUIT, 0, 0, false}, tick); }

const replay_event* next_replay_step() {
    if (replay_log.mode != replay_mode::playing || replay_log.next >= replay_log.record.events.size())
        return nullptr;
    return &replay_log.record.events[replay_log.next];
}

int replay_step_tick(const replay_event& e) {
    // The inverse of log_step's conversion: origin 500 and 750000 give 1250 again.
    const int64_t t = replay_log.origin_tick + e.tick_us / 1000;
    return static_cast<int>(std::clamp<int64_t>(t, INT_MIN, INT_MAX));
}

void take_replay_step() {
    // At the end, or when not playing, the cursor stays put.
    if (next_replay_step()) ++replay_log.next;
}

replay_record take_replay_record() {
    replay_record r = std::move(replay_log.record);
    // Back to off, so later logging calls do nothing.
    replay_log = {};
    return r;
}
