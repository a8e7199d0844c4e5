// The song select at library scale, in one run under the video driver in use
// (dummy unless SDL_VIDEODRIVER says otherwise):
// 1. a 100,000-chart library scrolling, beside a bare fill-and-flip of the
//    same screen (goal: at most 2 x): one row every frame (the worst case),
//    and at a held key's pace (a row every 30 ms at 240 frames a second, so
//    every 7th frame); and again with a song's preview looping on the dummy
//    audio driver, its mixing and the preview's frame step in every frame;
// 2. each typed letter of a filter at that size, and Backspace (goal: within
//    one frame at the default cap of 240 a second);
// 3. opening the select screen on a scanned library of 10,000 charts: the
//    databases opened, the index and the scores read, the list built and the
//    first frame drawn (goal: under 1 s).
// With --check the exit status is 1 when a goal is missed.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "gfx/text.h"
#include "gfx/video.h"
#include "library/library.h"
#include "screens/preview.h"
#include "screens/select_list.h"
#include "screens/select_screen.h"
#include "shell/options.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int FRAMES = 1500;
constexpr int ROUNDS = 5;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* const WORDS[] = {"Light", "Sonata", "Night", "Drive", "Star", "Rain", "Echo", "Blue", "Fire", "Dream"};

std::vector<chart_row> synthetic_library(int charts) {
    std::vector<chart_row> rows;
    rows.reserve(static_cast<size_t>(charts));
    for (int i = 0; rows.size() < static_cast<size_t>(charts); ++i) {
        const int per_folder = 1 + i % 6;
        for (int d = 0; d < per_folder && rows.size() < static_cast<size_t>(charts); ++d) {
            chart_row r;
            r.root = "/bench";
            r.folder = "song" + std::to_string(i);
            r.path = r.folder + "/" + std::to_string(d) + ".bme";
            r.sha256 = r.path;
            r.title = std::string(WORDS[i % 10]) + " " + WORDS[(i / 10) % 10] + " " + std::to_string(i);
            if (i % 3 == 0) r.title = "\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91 " + r.title;
            r.artist = std::string("Artist ") + WORDS[(i / 100) % 10];
            r.layout = "7KEY";
            r.difficulty = d + 1;
            r.playlevel = (i + d) % 12 + 1;
            r.notes = 500 + d * 200;
            r.bpm_min = r.bpm_max = 150;
            r.length_ms = 120000;
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

void bare_frame() {
    SDL_FillRect(video.screen, nullptr, map(0x000000));
    SDL_Flip(video.screen);
}

// One frame of the select screen, the cursor one row further on every
// step-th frame.
void select_frame(select_list& list, select_view& view, int step = 1) {
    static int frame = 0;
    if (++frame % step == 0) {
        if (list.cursor + 1 >= static_cast<int>(list.rows.size())) apply_select_key(list, {CMD_HOME});
        else apply_select_key(list, {CMD_DOWN});
    }
    draw_select_screen(video.screen, list, view);
    SDL_Flip(video.screen);
}

template <class F>
double frame_us(F frame) {
    const auto start = clock_type::now();
    for (int i = 0; i < FRAMES; ++i) frame();
    return ms_since(start) * 1000.0 / FRAMES;
}

// A chart file of about bytes bytes: headers and notes enough to parse.
std::string chart_text(int i, int bytes) {
    std::string text = "#PLAYER 1\n#TITLE Bench " + std::to_string(i) + "\n#ARTIST Bench\n#BPM 150\n#PLAYLEVEL " +
                       std::to_string(i % 12 + 1) + "\n";
    for (int m = 1; static_cast<int>(text.size()) < bytes; ++m)
        text += "#" + std::string(m < 10 ? "00" : m < 100 ? "0" : "") + std::to_string(m % 1000) +
                "11:0101010101010101\n";
    return text;
}

// A song folder with a 30 s preview of a tone (44.1 kHz 16-bit stereo WAV).
void write_preview_song(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "song.bme") << "#TITLE Preview\n";
    constexpr uint32_t frames = 44100 * 30;
    std::ofstream f(folder / "preview.wav", std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f << "RIFF";
    u32(36 + frames * 4);
    f << "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    f << "data";
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>((i / 50) % 2 ? 6000 : -6000));
        u16(v), u16(v);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return std::fprintf(stderr, "SDL: %s\n", SDL_GetError()), 1;
    settings.opt_fullscreen = 0;
    init_select_video();
    open_text_font();
    bool ok = true;

    // 1. Scrolling through 100,000 charts.
    auto start = clock_type::now();
    select_list list;
    build_select_list(list, synthetic_library(100000), {});
    const double build_ms = ms_since(start);
    select_view view;
    view.root = "/bench";
    for (int i = 0; i < 200; ++i) select_frame(list, view);  // the text cache filled as in use
    std::vector<double> bare, screen, held;
    for (int r = 0; r < ROUNDS; ++r) {
        bare.push_back(frame_us(bare_frame));
        screen.push_back(frame_us([&] { select_frame(list, view); }));
        held.push_back(frame_us([&] { select_frame(list, view, 7); }));
    }
    const double ratio = median(screen) / median(bare), held_ratio = median(held) / median(bare);
    std::printf("select screen, %zu charts in %zu folders (built in %.0f ms), bare fill-and-flip %.1f us a frame: "
                "a row every frame %.1f us (%.2f x), at a held key's pace %.1f us (%.2f x) (goal <= 2)\n",
                list.charts.size(), list.songs.size(), build_ms, median(bare), median(screen), ratio, median(held),
                held_ratio);
    ok = ok && ratio <= 2.0 && held_ratio <= 2.0;

    // 1b. The same with a preview looping: the frame loop follows it as the select does.
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string preview_tmpl = (fs::temp_directory_path() / "quorvelle-preview-bench-XXXXXX").string();
    const fs::path preview_dir = mkdtemp(preview_tmpl.data());
    write_preview_song(preview_dir / "song");
    const std::string song = (preview_dir / "song").string();
    if (open_preview_sound()) {
        start_preview_thread();
        int64_t now = 0;
        for (int i = 0; i < 2000 && !preview_playing(); ++i, now += 5) {
            follow_preview(song, song + "/song.bme", now);
            SDL_Delay(5);
        }
        const bool playing = preview_playing();
        std::vector<double> with_preview;
        for (int r = 0; r < ROUNDS; ++r)
            with_preview.push_back(frame_us([&] {
                follow_preview(song, song + "/song.bme", now);
                select_frame(list, view);
            }));
        const double preview_ratio = median(with_preview) / median(bare);
        std::printf("with a preview %s: a row every frame %.1f us (%.2f x) (goal <= 2)\n",
                    playing ? "looping" : "NOT PLAYING", median(with_preview), preview_ratio);
        ok = ok && playing && preview_ratio <= 2.0;
        stop_preview_thread();
        close_preview_sound();
    } else {
        std::printf("with a preview: no audio device, not measured\n");
        ok = false;
    }
    fs::remove_all(preview_dir);

    // 2. The filter, a letter at a time, then Backspace back to nothing.
    const std::string typed = "night 7";
    double worst = 0;
    std::string timings;
    for (char c : typed) {
        start = clock_type::now();
        apply_select_key(list, {CMD_TYPE, c});
        draw_select_screen(video.screen, list, view);
        const double ms = ms_since(start);
        worst = std::max(worst, ms);
        timings += " " + std::to_string(ms).substr(0, 5);
    }
    const size_t matches = list.shown.size();
    for (size_t i = 0; i < typed.size(); ++i) {
        start = clock_type::now();
        apply_select_key(list, {CMD_BACK});
        draw_select_screen(video.screen, list, view);
        worst = std::max(worst, ms_since(start));
    }
    const double frame_ms = 1000.0 / 240;
    std::printf("filter \"%s\" (%zu folders match), ms per letter with its frame:%s; worst with Backspace %.2f ms "
                "(goal <= %.2f ms, a frame at 240 a second)\n",
                typed.c_str(), matches, timings.c_str(), worst, frame_ms);
    ok = ok && worst <= frame_ms;

    // 3. Opening the select screen on a scanned 10,000-chart library.
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-select-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path root = dir / "lib";
    for (int i = 0, song = 0; i < 10000; ++song) {
        const fs::path folder = root / ("song" + std::to_string(song));
        fs::create_directories(folder);
        for (int d = 0; d < 1 + song % 6 && i < 10000; ++d, ++i)
            std::ofstream(folder / (std::to_string(d) + ".bme")) << chart_text(i, 2000 + (i % 7) * 1000);
    }
    setenv("QUORVELLE_DATA_DIR", (dir / "data").c_str(), 1);
    start = clock_type::now();
    open_databases();
    const scan_summary scanned = scan_library(root.string(), {});
    close_databases();
    const double scan_ms = ms_since(start);
    start = clock_type::now();
    open_databases();
    std::vector<chart_row> charts = list_charts();
    select_list opened;
    build_select_list(opened, std::move(charts), list_scores());
    draw_select_screen(video.screen, opened, view);
    SDL_Flip(video.screen);
    const double open_ms = ms_since(start);
    close_databases();
    std::printf("opening the select screen on %zu scanned charts (scanned in %.0f ms): %.0f ms (goal < 1000 ms)\n",
                opened.charts.size(), scan_ms, open_ms);
    ok = ok && open_ms < 1000 && scanned.found == 10000;
    fs::remove_all(dir);

    close_text_font();
    SDL_Quit();
    return check && !ok ? 1 : 0;
}
