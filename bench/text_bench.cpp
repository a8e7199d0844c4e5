// Times the loading screen's first update (draw_loading_screen) with a
// Japanese title, genre and artist in the TrueType font beside the same
// screen with ASCII texts in the built-in font, in the same run, with and
// without a stage image. The font is opened before each timed update, as the
// player opens it at start-up; its opening is timed on its own. Goal: the
// Japanese update within 2 x the ASCII one. Prints PASS/FAIL lines; with
// --check the exit status is 1 when the goal fails.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>

#include "chart/model.h"
#include "gfx/font.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "resources/loading_screen.h"
#include "resources/paths.h"
#include "shell/options.h"

namespace fs = std::filesystem;

namespace {

constexpr int RUNS = 40;
constexpr double GOAL = 2.0;

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct texts {
    const char *title, *genre, *artist;
};
// 夜明けのソナタ in CP932, as charts made on Windows store it; the others in UTF-8.
constexpr texts JAPANESE = {"\x96\xe9\x96\xbe\x82\xaf\x82\xcc\x83\x5c\x83\x69\x83\x5e",
                            "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e\xe3\x83\xbb\xe3\x83\xad\xe3\x83\x83\xe3\x82\xaf",
                            "\xe6\x98\x9f\xe9\x87\x8e \xe3\x81\xb2\xe3\x81\x8b\xe3\x82\x8a feat. \xe6\x9c\x88\xe5\xad\x90"};
constexpr texts ASCII = {"Sonata of Dawn", "PIANO ROCK", "Hikari Hoshino feat. Tsukiko"};

// A 640 x 480 stage image of colour bands.
void write_stage_image(const fs::path& path) {
    SDL_Surface* img = newsurface(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) putpixel(img, x, y, (x / 3) << 16 | (y / 2) << 8 | ((x + y) & 0xff));
    SDL_SaveBMP(img, path.c_str());
    SDL_FreeSurface(img);
}

// One first update: a fresh font (opened untimed) and a fresh cache.
double first_update(const texts& t) {
    close_text_font();
    open_text_font();
    chart.string[S_TITLE] = t.title;
    chart.string[S_GENRE] = t.genre;
    chart.string[S_ARTIST] = t.artist;
    const auto start = clock_type::now();
    draw_loading_screen("Level 12 | BPM 150.00 | 1234 notes [7KEY]");
    const double ms = ms_since(start);
    end_loading_screen();
    return ms;
}

double font_opening() {
    close_text_font();
    const auto start = clock_type::now();
    open_text_font();
    return ms_since(start);
}

// Runs the two sides alternately so that both see the same machine.
bool compare(const char* what) {
    std::vector<double> japanese, ascii;
    for (int k = 0; k < RUNS; ++k) {
        japanese.push_back(first_update(JAPANESE));
        ascii.push_back(first_update(ASCII));
    }
    const double j = median(japanese), a = median(ascii), ratio = j / a;
    const bool pass = ratio <= GOAL;
    std::printf("%s: first update, median of %d: Japanese %.2f ms, ASCII %.2f ms: %.2f x (goal <= %.1f x): %s\n",
                what, RUNS, j, a, ratio, GOAL, pass ? "PASS" : "FAIL");
    return pass;
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
    settings = {};
    settings.opt_mode = 1;
    init_video();
    prepare_font();
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-text-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    resource_paths.basedir = dir.string();
    write_stage_image(dir / "stage.bmp");

    std::vector<double> opening;
    for (int k = 0; k < 10; ++k) opening.push_back(font_opening());
    std::printf("font: %s (face %ld)\n", text_renderer.font_file.c_str(), text_renderer.font_index);
    std::printf("opening the font (fontconfig's choice, three line heights), median of 10: %.2f ms, first %.2f ms\n",
                median(opening), opening.front());

    chart.string[S_STAGEFILE] = "";
    bool pass = compare("without a stage image");
    chart.string[S_STAGEFILE] = "stage.bmp";
    pass = compare("with a 640 x 480 stage image") && pass;

    close_text_font();
    fs::remove_all(dir);
    SDL_Quit();
    return check && !pass ? 1 : 0;
}
