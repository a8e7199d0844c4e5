// How soon a key press is taken and judged, in a real window: XTest presses
// sent from a thread of this program at random phases against the frames,
// each stamped on the steady clock as it is sent and again as the loop takes
// it. Measured in one run, side by side:
//   - the floor: a bare loop drawing a fill-and-flip at the same cap that
//     waits on the X connection and takes each event as it wakes;
//   - the main loop of play with a one-lane chart, at the default cap and at
//     60 frames a second (the press's moment is when its lane is pressed,
//     which is also when its key sound starts), and for comparison the same
//     with the former blind sleep to each frame's deadline;
//   - the CPU of `quorvelle -v -w` on the demo song (autoplay in a window)
//     beside the bare loop paced the same way, both over the same seconds.
// Run it under Xvfb with the machine otherwise idle:
//   xvfb-run -a -s '-screen 0 1024x768x24' build/bench/input_bench build/quorvelle demo/quorvelle-demo.bme
// The goals: press to judged within 0.8 ms on average and 3 ms at worst at
// both caps, and the player's CPU at most 1.5 times the bare loop's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "chart_pipeline.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/loop.h"
#include "game/pacing.h"
#include "game/schedule.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "input/bindings.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int PRESSES = 120;        // per case
constexpr double CPU_SECONDS = 8.0; // per loop in the CPU case

// The presses of one case: when each was sent, and when the loop took it.
struct press_log {
    std::vector<steady::time_point> sent;
    std::vector<steady::time_point> taken;
};
press_log log_;
std::atomic<bool> sending{false};

double ms_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Presses and releases z through XTest on a connection of its own, every 45
// to 62 ms so that the presses fall at every phase of the frames, then
// Escape.
void send_presses(int count) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XTestFakeMotionEvent(display, -1, 400, 300, 0); // the keyboard follows the pointer
    XFlush(display);
    KeyCode z = XKeysymToKeycode(display, XK_z), escape = XKeysymToKeycode(display, XK_Escape);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> gap_us(45000, 62000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(display, z, True, 0);
        log_.sent.push_back(steady::now());
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        XTestFakeKeyEvent(display, z, False, 0);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XTestFakeKeyEvent(display, escape, True, 0);
    XTestFakeKeyEvent(display, escape, False, 0);
    XFlush(display);
    XCloseDisplay(display);
}

struct latency {
    double mean = 0, sd = 0, worst = 0;
    size_t n = 0;
};

latency summarise() {
    latency l;
    l.n = std::min(log_.sent.size(), log_.taken.size());
    if (l.n == 0) return l;
    double sum = 0, sq = 0;
    for (size_t i = 0; i < l.n; ++i) {
        double d = ms_between(log_.sent[i], log_.taken[i]);
        sum += d;
        sq += d * d;
        l.worst = std::max(l.worst, d);
    }
    l.mean = sum / l.n;
    l.sd = std::sqrt(std::max(0.0, sq / l.n - l.mean * l.mean));
    return l;
}

int x_descriptor() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

// The floor: fill and flip at the cap; between frames wait on the X
// connection and take each event as it wakes.
void fill_and_flip() {
    SDL_FillRect(video.screen, nullptr, 0);
    SDL_Flip(video.screen);
}

void run_floor_loop(int fps, double seconds, bool take_keys) {
    const int fd = x_descriptor();
    const steady::duration period = frame_period(fps);
    steady::time_point next = steady::now(), end = next + std::chrono::duration_cast<steady::duration>(
                                                              std::chrono::duration<double>(seconds));
    for (;;) {
        fill_and_flip();
        next += period;
        for (;;) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type != SDL_KEYDOWN) continue;
                if (e.key.keysym.sym == SDLK_ESCAPE && take_keys) return;
                if (e.key.keysym.sym == SDLK_z && take_keys) log_.taken.push_back(steady::now());
            }
            steady::time_point now = steady::now();
            if (!take_keys && now >= end) return;
            if (now >= next) break;
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
            timeval timeout{0, static_cast<suseconds_t>(us)};
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            select(fd + 1, &readable, nullptr, nullptr, &timeout);
        }
    }
}

// One lane (the first key, bound to z) with a note every half measure, for
// longer than the presses last.
void set_up_play() {
    std::string text = "#PLAYER 1\n#BPM 120\n";
    for (int m = 1; m < 60; ++m) {
        char line[32];
        std::snprintf(line, sizeof line, "#%03d11:0101\n", m);
        text += line;
    }
    chart_pipeline_options options;
    options.bmspath = "bench.bms";
    run_chart_pipeline(text, options);
    settings.opt_fullscreen = 0;
    settings.opt_bga = 2;
    read_keymap();
    bindings.keymap[SDLK_z] = 1;
}

// What the last case left queued (Escape let go) must not reach the next.
void drain_events() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
}

// old_loop: the loop as it was, sleeping blind to the frame's deadline and
// taking events at the next frame's top, for comparison.
latency run_player_case(int fps, bool old_loop = false) {
    drain_events();
    frame_io = default_loop_io();
    if (old_loop)
        frame_io.wait_input = [] {
            pace_frame(true);
            return false;
        };
    log_ = {};
    set_up_play();
    sched = {};
    grades = {};
    judge = {};
    presses = {};
    layout_play_field();
    pacing = {};
    pacing.fps = fps;
    judge_io.lane_pressed = [](int, int) { log_.taken.push_back(steady::now()); };
    start_play_clock();
    compute_gradefactor();
    std::thread sender(send_presses, PRESSES);
    run_main_loop();
    sender.join();
    return summarise();
}

latency run_floor_case(int fps) {
    drain_events();
    log_ = {};
    std::thread sender(send_presses, PRESSES);
    run_floor_loop(fps, 0, true);
    sender.join();
    return summarise();
}

void print_latency(const char* what, latency l) {
    std::printf("%-44s %3zu presses: mean %5.2f ms, sd %4.2f, worst %5.2f\n", what, l.n, l.mean, l.sd,
                l.worst);
}

// CPU seconds a process has used (utime + stime from /proc).
double process_cpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double self_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The player in autoplay in a window beside the bare loop, over the same
// seconds: the player is started first and measured once its loading is
// over, while this program runs its loop.
void cpu_case(const char* binary, const char* chart) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(binary, binary, "-v", "-w", "-q", chart, static_cast<char*>(nullptr));
        _exit(127);
    }
    run_floor_loop(DEFAULT_FPS, 5.0, false); // the player loads meanwhile
    double player0 = process_cpu(pid), self0 = self_cpu();
    run_floor_loop(DEFAULT_FPS, CPU_SECONDS, false);
    double player = process_cpu(pid) - player0, self = self_cpu() - self0;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::printf("CPU at %d fps over %.0f s: quorvelle -v -w %.1f %% of a core, bare fill-and-flip %.1f %%, "
                "ratio %.2f (goal <= 1.5)\n",
                DEFAULT_FPS, CPU_SECONDS, 100 * player / CPU_SECONDS, 100 * self / CPU_SECONDS,
                self > 0 ? player / self : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr, "input_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    settings = {};
    settings.opt_fullscreen = 0;
    init_video();
    prepare_font();

    print_latency("floor, fill-and-flip at 240 fps", run_floor_case(DEFAULT_FPS));
    print_latency("play at the default cap (240 fps)", run_player_case(DEFAULT_FPS));
    print_latency("floor, fill-and-flip at 60 fps", run_floor_case(60));
    print_latency("play at QUORVELLE_FPS=60", run_player_case(60));
    print_latency("the blind sleep of the former loop, 240 fps", run_player_case(DEFAULT_FPS, true));
    print_latency("the blind sleep of the former loop, 60 fps", run_player_case(60, true));
    std::printf("(in play the key sound starts as the press is judged: the same figures)\n");
    if (argc >= 3) cpu_case(argv[1], argv[2]);
    SDL_Quit();
    return 0;
}
