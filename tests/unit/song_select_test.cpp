// The song select frame by frame against a library the test scans: scripted
// SDL events through the select screen's own translation (keyboard keys and
// the game keys bound in the environment), each frame drawn on the dummy
// screen, checking the selected chart, the filter and the rows drawn.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "chart/keyspec.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "input/bindings.h"
#include "library/library.h"
#include "screens/select_screen.h"
#include "screens/song_select.h"
#include "shell/options.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Where the list draws its rows (select_screen.cpp).
constexpr int ROW_X = 12 + 200, FIRST_ROW_Y = 56, ROW_H = 30, LAMP_X = 12 + 2;
// Compared as they stand with what getpixel returns, so a change to the list's colours has to be
// made here too.
constexpr int ROW_SELECTED = 0x304878, BACKGROUND = 0x101018;

// Makes the parent folders first, because ofstream creates none. The stream is a temporary, closed
// at the end of its statement, so the text is on disk before a scan reads it. Binary mode keeps
// the Shift-JIS bytes and line ends as given.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The last line holds four objects in one measure, which is why the play recorded for Bravo has 4
// notes.
std::string chart_text(const std::string& title, const std::string& artist, int difficulty, int level) {
    return "#PLAYER 1\n#TITLE " + title + "\n#ARTIST " + artist + "\n#BPM 150\n#DIFFICULTY " +
           std::to_string(difficulty) + "\n#PLAYLEVEL " + std::to_string(level) + "\n#00111:01010101\n";
}

SDL_Event key_down(SDLKey sym, int mod = 0) {
    SDL_Event e{};
    e.type = e.key.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<SDLMod>(mod);
    return e;
}

class SongSelect : public ::testing::Test {
protected:
    // The variables have to be in place before a test opens the databases or reads the bindings.
    // If the video fails to start, the ASSERT skips the test's body, but TearDown still runs.
    void SetUp() override {
        setenv("QUORVELLE_DATA_DIR", (dir / "data").c_str(), 1);
        setenv("QUORVELLE_1P_KEYS", "right shift|z", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        settings = {};
        settings.opt_fullscreen = 0;
        init_select_video();
        close_text_font();
        setenv("QUORVELLE_FONT", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 1);
    }
    // Runs before the fixture's members are destroyed, so the databases are closed while the
    // scratch folder's object still exists. The globals are reset because all tests in the process
    // share them.
    void TearDown() override {
        close_databases();
        close_text_font();
        unsetenv("QUORVELLE_FONT");
        unsetenv("QUORVELLE_DATA_DIR");
        unsetenv("QUORVELLE_1P_KEYS");
        bindings = {};
        keyspec = {};
        settings = {};
        video = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Declared before dir, which is initialised from it.
    scratch_dir scratch{"select"};
    fs::path dir = scratch.path;
};

// Gives an empty string when nothing is selected, as after the filter "crz", which matches no
// chart.
std::string selected_title(const select_list& list) {
    const int c = selected_chart(list);
    return c < 0 ? "" : list.charts[static_cast<size_t>(c)].title;
}

// The row on screen the cursor is drawn on, from the pixels: -1 when none.
int drawn_cursor_row() {
    // Samples one pixel per row, two below its top: row 1 is read at x 212, y 88. The result
    // counts rows on the screen, not charts in the list.
    for (int r = 0; r < LIST_PAGE_ROWS; ++r)
        if (getpixel(video.screen, ROW_X, FIRST_ROW_Y + r * ROW_H + 2) == ROW_SELECTED) return r;
    return -1;
}

}  // namespace

// The list carries its state from one step to the next, so a step added or removed in the middle
// changes what later steps should expect.
TEST_F(SongSelect, ScriptedKeysAgainstAScannedLibrary) {
    const fs::path root = dir / "lib";
    // Two charts in one folder share a row while it is closed, so the four charts make three rows.
    write(root / "alpha" / "normal.bme", chart_text("Alpha", "Someone", 2, 5));
    write(root / "alpha" / "hyper.bme", chart_text("Alpha [HYPER]", "Someone", 3, 9));
    // Typing c and r finds this song by its artist, as its title has no c.
    write(root / "bravo" / "b.bms", chart_text("Bravo", "Delta Crew", 0, 7));
    // 夜明け in Shift-JIS, as charts from Windows have it.
    write(root / "charlie" / "c.bms", chart_text("\x96\xe9\x96\xbe\x82\xaf", "Someone", 1, 3));
    ASSERT_EQ(open_databases(), DB_OPENED);
    ASSERT_EQ(scan_library(root.string(), {}).found, 4);
    std::vector<chart_row> charts = list_charts();
    for (const chart_row& c : charts)
        if (c.title == "Bravo") {
            // Has to be recorded before list_scores() is read for the list below. The play is tied
            // to the chart by its hash, and the perfect lamp is expected although the score, 1000,
            // is below the maximum of 1200.
            play_record r;
            r.sha256 = c.sha256;
            r.played_at = 1000;
            r.cool = 4, r.notes = 4, r.score = 1000, r.maxscore = 1200, r.cleared = true, r.maxcombo = 4;
            ASSERT_TRUE(record_play(r));
        }
    // Needs the key variable from SetUp, and has to come before the script, whose second step
    // relies on right shift being bound.
    read_select_bindings();
    select_list list;
    // The charts are handed over here, so later code reads them from the list.
    build_select_list(list, std::move(charts), list_scores());
    select_view view;

    struct step {
        const char* what;
        SDL_Event event;
        select_outcome outcome;
        const char* selected;   // the chart's title after the frame
        int drawn_row;          // where the cursor is drawn
    };
    // An opened folder keeps its own row above its charts: Alpha's head is row 0, its charts rows
    // 1 and 2, so Enter on the second chart lands on 2 and Backspace returns to 0. Play and
    // autoplay are just outcomes here, and the script goes on with the same list.
    const std::vector<step> script = {
        {"Down", key_down(SDLK_DOWN), SELECT_STAY, "Bravo", 1},
        {"the scratch, bound to right shift, moves down", key_down(SDLK_RSHIFT), SELECT_STAY,
         "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91", 2},
        {"Home", key_down(SDLK_HOME), SELECT_STAY, "Alpha", 0},
        {"Right: the next difficulty", key_down(SDLK_RIGHT), SELECT_STAY, "Alpha [HYPER]", 0},
        {"Enter opens the folder on it", key_down(SDLK_RETURN), SELECT_STAY, "Alpha [HYPER]", 2},
        {"Up onto its first chart", key_down(SDLK_UP), SELECT_STAY, "Alpha", 1},
        {"Backspace closes it", key_down(SDLK_BACKSPACE), SELECT_STAY, "Alpha", 0},
        {"typing c", key_down(SDLK_c), SELECT_STAY, "Bravo", 0},  // Delta Crew
        {"typing r", key_down(SDLK_r), SELECT_STAY, "Bravo", 0},
        {"z types, though it is key 1", key_down(SDLK_z), SELECT_STAY, "", -1},
        {"Backspace takes the z back", key_down(SDLK_BACKSPACE), SELECT_STAY, "Bravo", 0},
        {"Escape clears the filter", key_down(SDLK_ESCAPE), SELECT_STAY, "Bravo", 1},
        {"F1: title order", key_down(SDLK_F1), SELECT_STAY, "Bravo", 1},
        {"Enter plays a song of one chart", key_down(SDLK_RETURN), SELECT_PLAY, "Bravo", 1},
        {"F2 plays it by itself", key_down(SDLK_F2), SELECT_AUTOPLAY, "Bravo", 1},
        {"v types into the filter", key_down(SDLK_v), SELECT_STAY, "Bravo", 0},
        {"Escape clears it", key_down(SDLK_ESCAPE), SELECT_STAY, "Bravo", 1},
        {"Escape asks whether to quit", key_down(SDLK_ESCAPE), SELECT_STAY, "Bravo", 1},
        {"Escape again quits", key_down(SDLK_ESCAPE), SELECT_QUIT, "Bravo", 1},
    };
    draw_select_screen(video.screen, list, view);
    for (const step& s : script) {
        SCOPED_TRACE(s.what);
        // The key is applied before the frame is drawn, so the pixels checked below show its
        // effect.
        EXPECT_EQ(apply_select_key(list, select_key_for_event(s.event)), s.outcome);
        draw_select_screen(video.screen, list, view);
        EXPECT_EQ(selected_title(list), s.selected);
        EXPECT_EQ(drawn_cursor_row(), s.drawn_row);
    }
    // Bravo, every note COOL, has the perfect lamp; the others none.
    EXPECT_EQ(getpixel(video.screen, LAMP_X, FIRST_ROW_Y + 1 * ROW_H + 2), lamp_colour(LAMP_MAX));
    EXPECT_EQ(getpixel(video.screen, LAMP_X, FIRST_ROW_Y + 0 * ROW_H + 2), lamp_colour(LAMP_NO_PLAY));
    // Row 3 is empty because the filter is clear and the folders are closed, leaving three rows.
    EXPECT_EQ(getpixel(video.screen, ROW_X, FIRST_ROW_Y + 3 * ROW_H + 2), BACKGROUND);
}

namespace {

// A chart's standing is per key layout: the select shows the one of the
// layout its play would use, by detection, -k or -K.
TEST_F(SongSelect, StandingShownIsThatOfThePlaysLayout) {
    const fs::path root = dir / "lib";
    // Channel 18 is in the seven-key layout below but not in the five-key one, so the chart is
    // detected as "7".
    write(root / "seven" / "a.bme", "#PLAYER 1\n#TITLE Seven\n#BPM 150\n#00111:01\n#00118:01\n");
    ASSERT_EQ(open_databases(), DB_OPENED);
    ASSERT_EQ(scan_library(root.string(), {}).found, 1);
    const std::vector<chart_row> charts = list_charts();
    ASSERT_EQ(charts.at(0).preset, "7");
    const std::string seven = "16s 11a 12b 13a 14b 15a 18b 19a", five = "16s 11a 12b 13a 14b 15a";
    // One play on seven keys and two on five, so five keys should give a best of 550 from 2 plays,
    // untouched by the 700.
    for (const auto& [layout, score] : {std::pair{seven, 700}, std::pair{five, 500}, std::pair{five, 550}}) {
        play_record r;
        r.sha256 = charts[0].sha256;
        r.keyspec = layout;
        r.notes = 2, r.cool = 2, r.score = score, r.cleared = true;
        ASSERT_TRUE(record_play(r));
    }
    // An empty optional means the option was not given, while an empty string for the right side
    // means it was given with no keys.
    struct layout_case { const char* what; std::optional<std::string> preset, left, right; int best, plays; };
    const layout_case cases[] = {
        {"detected", std::nullopt, std::nullopt, std::nullopt, 700, 1},
        {"-k bms detects", "bms", std::nullopt, std::nullopt, 700, 1},
        {"-k 5", "5", std::nullopt, std::nullopt, 550, 2},
        {"-K as 5 keys", std::nullopt, five, "", 550, 2},
        {"-K never played", std::nullopt, "11a 12b", "", 0, 0},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets all three for each case, so nothing is left over from the case before.
        settings.preset = c.preset, settings.leftkeys = c.left, settings.rightkeys = c.right;
        const std::vector<chart_score> scores = scores_for_play_layouts(charts);
        // A layout never played may have no score at all, which counts as 0 and 0.
        const int best = scores.empty() ? 0 : scores[0].best_score, plays = scores.empty() ? 0 : scores[0].play_count;
        EXPECT_EQ(best, c.best);
        EXPECT_EQ(plays, c.plays);
    }
}

}  // namespace

namespace {

// A scores.db that cannot be opened (here a folder in its place, as a full
// disk or an I/O error would leave it unopenable) is one warning: the select
// opens its library and lists the charts, with no standing and nothing
// recorded. A damaged one still ends the program.
TEST_F(SongSelect, ScoresThatCannotBeOpenedLeaveTheSelectGoingUnrecorded) {
    const fs::path root = dir / "lib";
    write(root / "a" / "a.bms", chart_text("Alpha", "Someone", 2, 5));
    // Also creates the data folder itself, and has to come before the databases are opened.
    fs::create_directories(dir / "data" / "scores.db");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open_select_databases());
    const std::string err = testing::internal::GetCapturedStderr();
    // The warning has to name the file without calling it damaged, since that word belongs to the
    // case that ends the program.
    EXPECT_NE(err.find("scores.db"), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_FALSE(scores_db_is_open());
    ASSERT_EQ(scan_library(root.string(), {}).found, 1);
    std::vector<chart_row> charts = list_charts();
    ASSERT_EQ(charts.size(), 1u);
    play_record r;
    r.sha256 = charts[0].sha256;
    r.notes = 1, r.cool = 1, r.score = 100;
    // Recording reports failure instead of ending the program, and the scores read next are empty,
    // which the list has to accept.
    EXPECT_FALSE(record_play(r));
    const std::vector<chart_score> scores = scores_for_play_layouts(charts);
    EXPECT_TRUE(scores.empty());
    select_list list;
    build_select_list(list, std::move(charts), scores);
    EXPECT_EQ(selected_title(list), "Alpha");
    // Closed before the folder is swapped for a file, so that the next opening starts afresh.
    close_databases();

    fs::remove(dir / "data" / "scores.db");
    std::ofstream(dir / "data" / "scores.db", std::ios::binary) << std::string(8192, 'x');
    // The call runs in a child process, so its exit does not end the test run, and the message is
    // matched against the child's stderr.
    EXPECT_EXIT(open_select_databases(), testing::ExitedWithCode(1), "scores.db is damaged");
}

}  // namespace
