// A play's replay as bytes: what was pressed and when, and everything that
// made the play what it was (the seed of its draws, layout, gauge, scroll
// settings, offset, version). The format is ours, versioned here alone:
// a short header, then a zlib stream of variable-length numbers. No state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bumped whenever the bytes change meaning; a replay of a newer version is
// refused, never guessed at.
inline constexpr int REPLAY_FORMAT_VERSION = 1;

// The decompressed body is never larger than this: 4 million events' worth.
inline constexpr size_t MAX_REPLAY_BODY = 64u << 20;

// What a step of the main loop was. A replay keeps every frame's tick as
// well as every action: the clock moves its base at frame ticks (tempo
// changes, stops), so the same frames in the same order with the same
// actions between them give the same judgements, whatever the frame rate
// the replay is watched at.
enum replay_kind {
    REPLAY_FRAME = 0,     // a frame began at tick_us (clock, scheduling)
    REPLAY_AT_FRAME = 1,  // an action taken with the frame's events, judged at its tick
    REPLAY_BETWEEN = 2,   // an action taken between frames, judged at its own tick
    REPLAY_QUIT = 3,      // play was left here
};

// One step. tick_us counts from the chart's start.
struct replay_event {
    int64_t tick_us = 0;  // microseconds; never decreasing along a replay
    int kind = REPLAY_FRAME;
    int action = 0;       // actions only: as the bindings translate events (0..71 key channels, then
                          // other keys); -1 none, where only the mines were checked
    int state = 0;        // actions only: 1 pressed, 0 released, -1 the opposite axis direction
    bool axis = false;    // actions only: from a joystick axis
    bool operator==(const replay_event&) const = default;
};

// Everything a replay holds.
struct replay_record {
    std::string program_version;      // VERSION of the program that played
    uint32_t seed = 0;                // the random generator's seed: lane modifier and #RANDOM draws
    std::vector<int> random_branches; // the #RANDOM values drawn, in order, as a check on the seed
    int modifier = 0;                 // lane modifier, 0 none .. 5 random-ex
    std::string preset;               // key preset ("" with -K)
    std::string keyspec;              // "LEFT RIGHT" key spec
    std::string gauge;                // gauge kind ("classic", "hard", ...)
    double speed = 1.0;               // initial play speed
    int duration_ms = 0;              // visible time, 0 when not set
    std::string base_bpm;             // "" when not set
    int lane_cover = 0, lift = 0, hidden = 0;  // thousandths
    int judge_offset = 0;             // milliseconds
    std::vector<replay_event> events;
    bool operator==(const replay_record&) const = default;
};

// The record as bytes (compressed).
std::string encode_replay(const replay_record& r);

// The record back from bytes; nothing with the reason in error when they are
// truncated, corrupt, of a newer version, or hold events out of order.
std::optional<replay_record> decode_replay(std::string_view bytes, std::string& error);

// Whether every action names one below action_count (the lanes and keys
// the replay's layout has); the first one that does not, in error.
bool replay_actions_fit(const replay_record& r, int action_count, std::string& error);
