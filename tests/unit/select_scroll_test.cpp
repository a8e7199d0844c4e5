// The song select's scroll settings: the green number of the selected chart
// from its own base tempo, F6-F9 with the window's repeat, the settings kept
// for the chart's key layout and handed to its play as options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/scroll_memory.h"
#include "library/preferences.h"
#include "screens/select_scroll.h"
#include "config/settings.h"
#include "scratch_dir.h"

namespace {

SDL_Event key(Uint8 type, SDLKey sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

struct select_scroll_fixture : testing::Test {
    scratch_dir scratch{"select-scroll"};
    std::string dir = scratch.str();
    chart_row chart;
    void SetUp() override {
        setenv("QUORVELLE_DATA_DIR", dir.c_str(), 1);
        close_prefs();
        settings = {};
        select_scroll = {};
        // 120 BPM, doubled at measure 2 where most notes lie.
        std::ofstream(dir + "/a.bms") << "#PLAYER 1\n#BPM 120\n#00111:01\n#00203:F0\n#00211:0101\n#00311:0101\n";
        chart.root = dir;
        chart.path = "a.bms";
        chart.preset = "7";
        chart.bpm_min = 120;
        chart.bpm_max = 240;
    }
    void TearDown() override {
        close_prefs();
        settings = {};
        select_scroll = {};
    }
};

}  // namespace

TEST_F(select_scroll_fixture, FKeysChangeWhatTheChartsPlayWouldGet) {
    // At speed 1.0 and the main tempo 240 (the notes' own, read from the file).
    EXPECT_EQ(select_scroll_line(chart), "GREEN 750  1250 ms  COVER 0");
    EXPECT_EQ(with_scroll_arguments({"-w", "--", "a.bms"}, chart), (std::vector<std::string>{"-w", "--", "a.bms"}));

    EXPECT_TRUE(take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F7), &chart));  // longer: 1
    EXPECT_TRUE(take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F7), &chart));  // repeated by the window: 10
    EXPECT_TRUE(take_select_scroll_key(key(SDL_KEYUP, SDLK_F7), &chart));
    EXPECT_TRUE(take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F6), &chart));  // shorter: 1
    take_select_scroll_key(key(SDL_KEYUP, SDLK_F6), &chart);
    take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F9), &chart);               // cover down: 1
    take_select_scroll_key(key(SDL_KEYUP, SDLK_F9), &chart);
    take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F8), &chart);               // up: 1
    take_select_scroll_key(key(SDL_KEYUP, SDLK_F8), &chart);
    take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F8), &chart);               // and kept at 0
    take_select_scroll_key(key(SDL_KEYUP, SDLK_F8), &chart);
    take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F9), &chart);
    EXPECT_FALSE(take_select_scroll_key(key(SDL_KEYDOWN, SDLK_F1), &chart)) << "the order's key stays the list's";
    EXPECT_FALSE(take_select_scroll_key(key(SDL_KEYDOWN, SDLK_a), &chart));

    EXPECT_EQ(select_scroll_line(chart), "GREEN 756  1260 ms  COVER 1");
    EXPECT_EQ(remembered_scroll("7"), (scroll_settings{1260, BASE_MAIN, 1, 0, 0})) << "kept at once";
    EXPECT_EQ(remembered_scroll("14"), scroll_settings{});
    EXPECT_EQ(with_scroll_arguments({"-w", "--", "a.bms"}, chart),
              (std::vector<std::string>{"-w", "--duration=1260", "--base-bpm=main", "--lane-cover=1", "--lift=0",
                                        "--hidden=0", "--", "a.bms"}));
    // A new session reads what was kept.
    select_scroll = {};
    EXPECT_EQ(select_settings_of(chart), (scroll_settings{1260, BASE_MAIN, 1, 0, 0}));
}
