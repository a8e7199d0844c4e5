// Replays as bytes: what goes in comes out, a 2-minute chart's presses stay
// small, and cut, damaged, newer or disordered bytes are refused without a
// read past their end (the sanitizer build sees any).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "replay/replay_format.h"

namespace {

// A 2-minute chart of 1,000 notes played by hand: a press and a release per
// note, presses a few ms off, some long notes held.
replay_record two_minute_play() {
    replay_record r;
    r.program_version = "Quorvelle 2.0.0 alpha 2";
    r.seed = 1767532800u;
    r.random_branches = {2, 1, 3};
    r.modifier = 4;
    r.preset = "7";
    r.keyspec = "16s11a12b13a14b15a18b19a";
    r.gauge = "hard";
    r.speed = 2.5;
    r.duration_ms = 550;
    r.base_bpm = "main";
    r.lane_cover = 215;
    r.lift = 40;
    r.judge_offset = -12;
    std::mt19937 gen(7);
    // Frames at 240 per second (4 or 5 ms apart), presses a few ms off the
    // notes, 120 ms apart on average, each held 60 to 460 ms.
    for (int64_t ms = 0; ms < 120'000; ms += 4 + (ms % 3 == 0))
        r.events.push_back({ms * 1000, REPLAY_FRAME, 0, 0, false});
    for (int note = 0; note < 1000; ++note) {
        const int64_t t = 1000 + note * 118 + static_cast<int64_t>(gen() % 10);
        const int lane = static_cast<int>(gen() % 8);
        r.events.push_back({t * 1000, REPLAY_BETWEEN, lane, 1, false});
        r.events.push_back({(t + 60 + static_cast<int64_t>(gen() % 400)) * 1000, REPLAY_BETWEEN, lane, 0, false});
    }
    std::stable_sort(r.events.begin(), r.events.end(),
                     [](const replay_event& a, const replay_event& b) { return a.tick_us < b.tick_us; });
    const int64_t end = r.events.back().tick_us;
    r.events.push_back({end, REPLAY_AT_FRAME, 6, -1, true});  // the scratch turned the other way
    r.events.push_back({end, REPLAY_QUIT, 0, 0, false});
    return r;
}

TEST(ReplayFormat, RoundTripsAndStaysSmall) {
    const replay_record r = two_minute_play();
    const std::string bytes = encode_replay(r);
    std::string error;
    const std::optional<replay_record> back = decode_replay(bytes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, r);
    EXPECT_LT(bytes.size(), 20u * 1024) << r.events.size() << " steps";
    RecordProperty("bytes", static_cast<int>(bytes.size()));
    const std::optional<replay_record> empty = decode_replay(encode_replay({}), error);
    ASSERT_TRUE(empty) << error;
    EXPECT_EQ(*empty, replay_record{});
}

TEST(ReplayFormat, EveryCutIsRefused) {
    replay_record r = two_minute_play();
    r.events.resize(40);
    const std::string bytes = encode_replay(r);
    std::string error;
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A copy of exactly n bytes, so any read past it is a sanitizer error.
        const std::string cut = bytes.substr(0, n);
        EXPECT_FALSE(decode_replay(cut, error)) << n << " of " << bytes.size();
    }
}

TEST(ReplayFormat, DamagedNewerAndDisorderedAreRefusedWithTheirReason) {
    const std::string good = encode_replay(two_minute_play());
    struct bad_case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::string newer = good;
    newer[4] = static_cast<char>(REPLAY_FORMAT_VERSION + 1);
    std::string huge = good;
    huge[8] = '\x7f';
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x5a;
    replay_record backwards = two_minute_play();
    backwards.events[11].tick_us = backwards.events[10].tick_us - 1000;
    const bad_case cases[] = {
        {"not a replay", "PK\x03\x04 something else", "not a replay"},
        {"newer", newer, "newer version"},
        {"claims too much", huge, "claims more"},
        {"a byte flipped", flipped, "corrupt"},
        {"steps out of order", encode_replay(backwards), "out of order"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(decode_replay(c.bytes, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ReplayFormat, ActionsMustExistInTheLayout) {
    replay_record r;
    r.events = {{0, REPLAY_BETWEEN, 3, 1, false}, {0, REPLAY_FRAME, 99, 0, false},
                {5, REPLAY_AT_FRAME, 9, 1, false}};
    std::string error;
    EXPECT_TRUE(replay_actions_fit(r, 10, error));
    EXPECT_FALSE(replay_actions_fit(r, 9, error));
    EXPECT_NE(error.find("action 9"), std::string::npos) << error;
}

}  // namespace
