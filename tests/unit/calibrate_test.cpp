// The calibration run: the arithmetic of press offsets on scripted presses,
// and the built-in chart played frame by frame with presses on several keys.
#include <gtest/gtest.h>

#include <cmath>

#include "game/calibrate.h"
#include "play_harness.h"

namespace {

TEST(Calibration, LongOptionOnlyAndNoChartNeeded) {
    std::vector<std::string> args = {"quorvelle", "-w", "--calibrate", "-k", "5"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    settings = {};
    parse_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(settings.opt_calibrate);
    EXPECT_FALSE(settings.bmspath);
    EXPECT_EQ(settings.opt_fullscreen, 0);
    EXPECT_EQ(settings.preset, "5");
    settings = {};
    std::string arg = "--calibrat";
    char* bad[] = {args[0].data(), arg.data()};
    EXPECT_EXIT(parse_options(2, bad), testing::ExitedWithCode(1), "^Invalid option: --calibrat\n$");
}

TEST(Calibration, ClicksComeEveryBeatAfterAMeasureOfLeadIn) {
    std::vector<int> clicks = calibration_click_ms();
    ASSERT_EQ(clicks.size(), 32u);
    EXPECT_EQ(clicks.front(), 2000);
    EXPECT_EQ(clicks[1], 2500);
    EXPECT_EQ(clicks.back(), 2000 + 31 * 500);
}

TEST(Calibration, MeanAndSpreadOfTheLastClicks) {
    std::vector<int> clicks = calibration_click_ms();
    std::vector<int> presses;
    for (size_t i = 0; i < clicks.size(); ++i) {
        if (i < 8) presses.push_back(clicks[i] + 180); // practice: ignored
        else presses.push_back(clicks[i] + (i % 2 ? 33 : 41)); // mean 37, spread 4
    }
    presses.push_back(clicks[10] + 250);  // halfway between clicks: out of reach of both
    presses.push_back(clicks[12] - 230);  // far from any click
    presses.push_back(clicks[14] + 120);  // a second press on one click: the nearer counts
    std::optional<calibration_result> r = measure_offsets(clicks, presses, 8);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->counted, 24);
    EXPECT_DOUBLE_EQ(r->mean, 37.0);
    EXPECT_DOUBLE_EQ(r->spread, 4.0);
    EXPECT_EQ(r->offset, 37);
    EXPECT_EQ(calibration_report(*r),
              "Presses against the last 24 clicks (24 counted): mean +37.0 ms, spread 4.0 ms\n"
              "QUORVELLE_OFFSET=37\n");
}

TEST(Calibration, EdgeCases) {
    std::vector<int> clicks = calibration_click_ms();
    struct row {
        const char* what;
        std::vector<int> offsets; // press minus click for clicks 8, 9, ...
        int counted;
        double mean;
        int offset;
    };
    const row rows[] = {
        {"early presses", {-20, -21}, 2, -20.5, -21},  // rounds half away from zero
        {"one press", {5}, 1, 5.0, 5},
        {"at the edge of reach", {200}, 1, 200.0, 200},
        {"just beyond", {201}, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<int> presses;
        for (size_t i = 0; i < r.offsets.size(); ++i) presses.push_back(clicks[8 + i] + r.offsets[i]);
        std::optional<calibration_result> got = measure_offsets(clicks, presses, 8);
        if (r.counted == 0) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->counted, r.counted);
        EXPECT_DOUBLE_EQ(got->mean, r.mean);
        EXPECT_EQ(got->offset, r.offset);
    }
    EXPECT_FALSE(measure_offsets(clicks, {}, 8));
    // Presses only on the practice clicks count for nothing.
    EXPECT_FALSE(measure_offsets(clicks, {clicks[0], clicks[7]}, 8));
}

TEST(Calibration, BuiltInChartPlayedWithPressesOnAnyKey) {
    harness::reset(120.0, 0);
    build_calibration_chart();
    EXPECT_EQ(stats.nnotes, 32);
    bindings.keymap[SDLK_z] = 1;
    bindings.keymap[SDLK_s] = 2;
    bindings.keymap[SDLK_m] = 40; // a channel without a lane in the 7-key layout
    harness::start();
    judge_io.lane_pressed = record_calibration_press;
    calibration.presses.clear();
    std::vector<int> clicks = calibration_click_ms();
    size_t next = 0;
    harness::frame_ms = 1;
    for (int n = 0; n < 30000; ++n) {
        int t = harness::now;
        if (next < clicks.size() && t == clicks[next] + 52) {
            SDLKey sym = next % 2 ? SDLK_s : SDLK_z;
            harness::events.push_back(harness::key_event(SDL_KEYDOWN, sym));
            harness::events.push_back(harness::key_event(SDL_KEYUP, sym));
            harness::events.push_back(harness::key_event(SDL_KEYDOWN, SDLK_m));
            ++next;
        }
        if (run_frame() == frame_outcome::ended) break;
    }
    EXPECT_GT(play_clock.bottom, chart.length); // the chart ran to its end
    ASSERT_EQ(calibration.presses.size(), 32u);
    std::optional<calibration_result> r = measure_offsets(clicks, calibration.presses, 8);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->counted, 24);
    EXPECT_DOUBLE_EQ(r->mean, 52.0);
    EXPECT_EQ(r->offset, 52);
    // The clicks sound as background sounds of key 01.
    int clicks_heard = 0;
    for (const harness::sound_start& s : harness::sounds) clicks_heard += s.key == 1 && s.group == 1;
    EXPECT_EQ(clicks_heard, 32);
}

}  // namespace
