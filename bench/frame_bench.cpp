// Times one frame of normal play with every lane busy beside a bare
// fill-and-flip loop of the same screen, under the dummy video driver, in one
// run: the demo song at its densest moment (7 keys and a scratch), and a
// 14-key chart with 60 notes, long notes and mines on screen. Prints the cost
// of each and the ratio to the bare loop; the goal is at most 2. With --check
// the exit status is 1 when a ratio is above it; with --bmp PREFIX the last
// frame of each case is saved as PREFIX-demo.bmp and PREFIX-14key.bmp.
// The busy 14-key frame is also timed with the lane cover, the lift and the
// hidden cover on beside the same frame without them: the goal is at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "chart_pipeline.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/loop.h"
#include "game/schedule.h"
#include "game/scroll.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/video.h"

namespace {

constexpr double GOAL_RATIO = 2.0;
constexpr double COVERS_GOAL_RATIO = 1.05;
constexpr int FRAMES = 2000; // per round
constexpr int ROUNDS = 7;    // the median round counts

using clock_type = std::chrono::steady_clock;

// Microseconds a frame over one round of frame().
template <class F>
double time_round(F frame) {
    auto start = clock_type::now();
    for (int i = 0; i < FRAMES; ++i) frame(i);
    std::chrono::duration<double, std::micro> spent = clock_type::now() - start;
    return spent.count() / FRAMES;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bare loop: the whole screen filled and flipped.
void bare_frame(int) {
    SDL_FillRect(video.screen, nullptr, map(0x000000));
    SDL_Flip(video.screen);
}

// A play frame: the play field, the BGA step and the flip, as the main loop
// draws them; the tick moves on so the marker and the grade move too.
void play_frame(int i) { draw_frame(10000 + (i % 200)); }

// The play state of a frame at position bottom: every lane held, a grade
// with its combo on screen, the gauge below the clearing level (pulsing).
void put_clock_at(double bottom) {
    play_clock = {};
    play_clock.bpm = 150.0;
    play_clock.playspeed = play_clock.targetspeed = 1.0;
    play_clock.startshorten = 1.0;
    play_clock.bottom = bottom;
    play_clock.measure = current_measure(bottom);
    play_clock.top = top_of_play_area(bottom, play_clock.measure, 1.0);
    sched = {};
    while (sched.pfront < nobjs() && chart.objs[static_cast<size_t>(sched.pfront)].time < bottom)
        ++sched.pfront;
    judge = {};
    for (int c = 0; c < KEY_CHANNELS; ++c) judge.keypressed[0][static_cast<size_t>(c)] = 1;
    grades = {};
    grades.grademode = GRADE_GREAT;
    grades.gradetime = 10000 + 600; // shown in every frame, still rising
    grades.scombo = 345;
    grades.score = 1234567;
    grades.gauge = 120;
}

int key_objects_between(double from, double to) {
    int n = 0;
    for (const obj& o : chart.objs) n += o.chan < KEY_CHANNELS && o.time >= from && o.time <= to;
    return n;
}

// The demo's densest screen: the key-object start that sees the most key
// objects within the 1.25 measures shown at speed 1.
double densest_position(int& shown) {
    double best = 0.0;
    shown = -1;
    for (const obj& o : chart.objs) {
        if (o.chan >= KEY_CHANNELS) continue;
        int n = key_objects_between(o.time, o.time + 1.25);
        if (n > shown) shown = n, best = o.time;
    }
    return best - 0.001;
}

bool load_demo(int& shown, double& bottom) {
    std::ifstream in(QUORVELLE_DEMO_CHART, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    chart_pipeline_options options;
    options.bmspath = QUORVELLE_DEMO_CHART;
    run_chart_pipeline(text.str(), options);
    bottom = densest_position(shown);
    return true;
}

// 14 keys in two panels; 60 objects in view: notes, long notes (one through
// the whole lane) and mines in every lane.
void make_fourteen_key_chart() {
    reset_chart_pipeline();
    chart._shorten.fill(1.0);
    keyspec.nleftkeys = parse_key_spec("16s 11a 12b 13a 14b 15a 18b 19a", 0);
    keyspec.nrightkeys = parse_key_spec("21a 22b 23a 24b 25a 28b 29a 26s", keyspec.nleftkeys);
    std::vector<obj> objs;
    auto add = [&](int chan, int type, double t) { add_obj(chan, type, 1, t, type == MINE ? 10 : 0); };
    const int lanes = keyspec.nrightkeys;
    for (int i = 0; i < lanes; ++i) {
        int c = keyspec.keyorder[static_cast<size_t>(i)];
        double t = 0.02 * i;
        if (i == 0) { // a long note through the whole lane
            add(c, LN_START, -0.5);
            add(c, LN_END, 3.0);
            continue;
        }
        add(c, VISIBLE_NOTE, t + 0.05);
        add(c, LN_START, t + 0.3);
        add(c, LN_END, t + 0.55);
        add(c, MINE, t + 0.7);
        add(c, VISIBLE_NOTE, t + 0.9);
    }
    std::stable_sort(chart.objs.begin(), chart.objs.end(),
                     [](const obj& a, const obj& b) { return a.time < b.time; });
    chart.length = 4.0;
    timeline.duration = 120000;
}

struct result {
    double bare_us, play_us;
};

result measure() {
    std::vector<double> bare, play;
    for (int r = 0; r < ROUNDS; ++r) { // interleaved, so both see the same machine
        bare.push_back(time_round(bare_frame));
        play.push_back(time_round(play_frame));
    }
    return {median(bare), median(play)};
}

// The frame with covers against the frame without, interleaved as above.
result measure_covers(const scroll_settings& covers) {
    std::vector<double> bare, covered;
    for (int r = 0; r < ROUNDS; ++r) {
        scroll.chosen = {};
        bare.push_back(time_round(play_frame));
        scroll.chosen = covers;
        covered.push_back(time_round(play_frame));
    }
    return {median(bare), median(covered)};
}

bool report_covers(result r) {
    double ratio = r.play_us / r.bare_us;
    bool ok = ratio <= COVERS_GOAL_RATIO;
    std::printf("%-34s frame %7.1f us, without covers %7.1f us, ratio %.3f (goal <= %.2f) %s\n",
                "14 keys with cover, lift, hidden", r.play_us, r.bare_us, ratio, COVERS_GOAL_RATIO,
                ok ? "PASS" : "FAIL");
    return ok;
}

const char* bmp_prefix = nullptr;

void save_frame(const char* name) {
    if (!bmp_prefix) return;
    std::string path = std::string(bmp_prefix) + "-" + name + ".bmp";
    SDL_SaveBMP(video.screen, path.c_str());
}

bool report(const char* what, int shown, result r) {
    double ratio = r.play_us / r.bare_us;
    bool ok = ratio <= GOAL_RATIO;
    std::printf("%-34s %3d key objects in view: frame %7.1f us, fill-and-flip %7.1f us, ratio "
                "%.2f (goal <= %.1f) %s\n",
                what, shown, r.play_us, r.bare_us, ratio, GOAL_RATIO, ok ? "PASS" : "FAIL");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) check = true;
        if (std::strcmp(argv[i], "--bmp") == 0 && i + 1 < argc) bmp_prefix = argv[++i];
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("DISPLAY", "", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    // The flip alone, unpaced: the bench times drawing, not the frame cap.
    frame_io = {SDL_PollEvent, [](SDL_Surface* s) { SDL_Flip(s); }, [] {}, [] { return false; }};
    settings = {};
    init_video();
    prepare_font();
    bool ok = true;

    int shown = 0;
    double bottom = 0.0;
    if (load_demo(shown, bottom)) {
        settings.opt_mode = 0;
        layout_play_field();
        put_clock_at(bottom);
        ok &= report("demo song at its densest", shown, measure());
        save_frame("demo");
    } else {
        std::printf("demo chart %s not found: skipped\n", QUORVELLE_DEMO_CHART);
    }

    make_fourteen_key_chart();
    settings.opt_mode = 0;
    layout_play_field();
    put_clock_at(0.0);
    ok &= report("14 keys, notes, long notes, mines", key_objects_between(0.0, play_clock.top),
                 measure());
    save_frame("14key");

    ok &= report_covers(measure_covers({0, BASE_MAIN, 300, 150, 100}));
    save_frame("14key-covers");
    scroll = {};

    SDL_Quit();
    return check && !ok ? 1 : 0;
}
