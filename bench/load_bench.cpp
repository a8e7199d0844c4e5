// Times the loading of 1000 keysounds (0.2 to 2 s each, at 44.1 and 48 kHz,
// written to a temporary folder) through the loading phase, without its
// three-second minimum, beside a bare decode loop over the same files on one
// thread and on as many threads as the loader's pool, in the same run; and
// measures the loading phase's peak memory against the decoded samples.
// Then the same for 1000 short keysounds (0.05 to 0.15 s), where looking up
// the names weighs most, and 10,000 of them in one folder, loaded as eight
// charts of 1250 sounds each: the lookup must stay linear in the folder size.
// Prints PASS/FAIL lines; with --check the exit status is 1 when a goal fails.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "chart/model.h"
#include "game/clock.h"
#include "resources/loader.h"
#include "resources/paths.h"
#include "resources/sound_decode.h"
#include "shell/options.h"
#include "tone_wav.h"

namespace fs = std::filesystem;

namespace {

constexpr int SOUNDS = 1000;
// A decimal megabyte, so the 40 * MB allowance in main is exactly 40,000,000 bytes.
constexpr double MB = 1e6;

using clock_type = std::chrono::steady_clock;
// The steady clock is never set back, so a time adjustment during a run can't make a duration
// negative.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// count sounds of min_s to max_s seconds in dir.
std::vector<std::string> make_folder(const fs::path& dir, int count, double min_s, double max_s) {
    std::vector<std::string> names;
    // The seed is fixed, so every run makes the same lengths and pitches and its figures can be
    // compared with earlier ones.
    uint32_t seed = 12345;
    // The low bits of this kind of generator repeat after very few steps, and next() % 1000 leans
    // on them, so the lowest eight are shifted away.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int k = 1; k <= count; ++k) {
        // Odd sounds are at 44100 Hz and even ones at 48000, so half of the files differ from the
        // rate the mixer is opened with.
        int rate = k % 2 ? 44100 : 48000;
        // The remainder runs from 0 to 999, so dividing by 999 reaches both ends: 0 gives min_s
        // and 999 gives max_s.
        double seconds = min_s + (max_s - min_s) * (next() % 1000) / 999.0;
        std::string name = "sound" + std::to_string(k) + ".wav";
        write_wav(dir / name, rate, static_cast<int>(seconds * rate), 220 + next() % 800);
        names.push_back(name);
    }
    return names;
}

// The loading phase's minimum time passes at once: every tick after the first
// lies far beyond its deadline.
int ticks_calls = 0;
// ticks_calls must be 0 before each load. Otherwise the first reading would already be 1 << 30,
// equal to all later ones, and no time would seem to pass.
int skip_minimum_ticks() { return ticks_calls++ == 0 ? 0 : 1 << 30; }

// field must begin the line and include its colon. atoll skips the blanks after it and stops at
// the unit; a file that can't be read or a field that isn't found gives 0.
long long kb_field(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}
long long resident_bytes() { return kb_field("VmRSS:") * 1024; }
long long peak_bytes() { return kb_field("VmHWM:") * 1024; }
// On Linux, writing 5 here sets VmHWM back to the current resident size. Without it, the peak of
// an earlier load would be counted again in the next one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct load_result {
    double seconds;
    long long samples_bytes;
    // In bytes: how far the resident peak rose above the resident size just before loading began.
    long long peak_over_start;
    int loaded;
};

// The most sounds one chart names: keys 01 to ZZ leave room for 1250.
constexpr size_t SOUNDS_PER_CHART = 1250;

// Puts the shared state back to empty, points it at dir, runs the loading phase once and then
// releases all it loaded, so calls can follow each other. names should hold at most
// SOUNDS_PER_CHART entries.
load_result time_loading(const fs::path& dir, const std::vector<std::string>& names) {
    chart = {};
    resources = {};
    loader = {};
    resource_paths = {};
    resource_paths.basedir = dir.string();
    // Sounds are numbered from 1 here, so names[0] goes to sndpath[1] and entry 0 stays as the
    // reset left it.
    for (size_t i = 0; i < names.size(); ++i) chart.sndpath[i + 1] = names[i];
    ticks_calls = 0;
    // The replacement clock stays installed after this function returns.
    get_ticks = skip_minimum_ticks;
    reset_peak();
    // Read after the reset and the set-up, so the memory of the names and paths isn't charged to
    // the loading.
    long long start_bytes = resident_bytes();
    auto start = clock_type::now();
    play_show_stagefile();
    // Braced initialisers are evaluated from left to right, so the time is taken before /proc is
    // read and that reading isn't timed.
    load_result r{seconds_since(start), 0, peak_bytes() - start_bytes, 0};
    // A slot without a chunk doesn't count as loaded. The others are added up, freed and set to
    // null, so the next reset of resources drops no live chunk.
    for (sound_resource& s : resources.sndres) {
        if (!s.chunk) continue;
        r.samples_bytes += s.chunk->alen;
        ++r.loaded;
        Mix_FreeChunk(s.chunk);
        s.chunk = nullptr;
    }
    sound_decode.buffers.clear();
    // clear() alone keeps the container's capacity, which would raise the starting memory of the
    // next measurement.
    sound_decode.buffers.shrink_to_fit();
    return r;
}

double time_bare_loop(const fs::path& dir, const std::vector<std::string>& names, unsigned threads) {
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        // fetch_add hands each index to one thread, so a thread that gets short files simply takes
        // more of them. A thread ends when its index reaches names.size().
        for (size_t i; (i = next.fetch_add(1)) < names.size();) {
            auto samples = decode_sound(SDL_RWFromFile((dir / names[i]).c_str(), "rb"), 44100);
            if (!samples || samples->empty()) ++failed;
        }
    };
    auto start = clock_type::now();
    {
        // The closing brace destroys the jthreads, which joins them. The time read after it
        // therefore covers starting the threads and finishing every file, and failed has its final
        // value.
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    }
    double took = seconds_since(start);
    if (failed) std::printf("  (%d files failed to decode in the bare loop)\n", failed.load());
    return took;
}

bool report_goal(bool pass, const std::string& what) {
    std::printf("%s: %s\n", pass ? "PASS" : "FAIL", what.c_str());
    return pass;
}

// Loads names chart by chart (SOUNDS_PER_CHART each, every chart reading the
// folder afresh), best of runs; the sum of the charts' loading times.
double time_loading_in_charts(const fs::path& dir, const std::vector<std::string>& names, int runs,
                              int& loaded) {
    // Any real total is smaller than this start value, so the first run always replaces it.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        double total = 0;
        // Set back for each run, so the caller gets the count of the last run and can compare it
        // with the number of names.
        loaded = 0;
        for (size_t first = 0; first < names.size(); first += SOUNDS_PER_CHART) {
            // The last chart may be shorter: 1000 names make one chart of 1000, while 10,000 make
            // eight full ones.
            size_t last = std::min(names.size(), first + SOUNDS_PER_CHART);
            std::vector<std::string> part(names.begin() + static_cast<long>(first),
                                          names.begin() + static_cast<long>(last));
            load_result l = time_loading(dir, part);
            total += l.seconds;
            loaded += l.loaded;
        }
        best = std::min(best, total);
    }
    return best;
}

double best_bare_loop(const fs::path& dir, const std::vector<std::string>& names, unsigned threads,
                      int runs) {
    double best = 1e30;
    // The minimum is kept because other work on the machine can only add time to a run.
    for (int r = 0; r < runs; ++r) best = std::min(best, time_bare_loop(dir, names, threads));
    return best;
}

// Looks up every name in dir with one set of folder listings, as the
// loading phase does (the folder read and indexed once); best of runs, in
// microseconds per name.
double lookup_us_per_name(const fs::path& dir, const std::vector<std::string>& names, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        resource_paths = {};
        resource_paths.basedir = dir.string();
        resource_paths.fence = fence_around(dir.string());  // as set_resource_base leaves it
        resource_paths.fenced = true;
        auto start = clock_type::now();
        size_t found = 0;
        for (const std::string& n : names) found += resolve_relative_file(n, SOUND_EXTS).has_value();
        best = std::min(best, seconds_since(start));
        if (found != names.size()) std::printf("  (%zu of %zu names found)\n", found, names.size());
    }
    resource_paths = {};
    return best * 1e6 / static_cast<double>(names.size());
}

fs::path make_temp_dir() {
    // mkdtemp writes the final name over the X's, so it needs this writable string. The caller has
    // to remove the folder.
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-load-bench-XXXXXX").string();
    return mkdtemp(tmpl.data());
}

// 1000 short keysounds beside the bare decode, then 10,000 in one folder.
bool short_keysounds(unsigned pool) {
    constexpr int FEW = 1000, MANY = 10000;
    bool pass = true;
    fs::path few_dir = make_temp_dir(), many_dir = make_temp_dir();
    std::vector<std::string> few = make_folder(few_dir, FEW, 0.05, 0.15);
    std::vector<std::string> many = make_folder(many_dir, MANY, 0.05, 0.15);
    int few_loaded = 0, many_loaded = 0;
    const double few_load = time_loading_in_charts(few_dir, few, 5, few_loaded);
    const double few_bare = best_bare_loop(few_dir, few, pool, 5);
    const double many_load = time_loading_in_charts(many_dir, many, 3, many_loaded);
    const double many_bare = best_bare_loop(many_dir, many, pool, 3);
    const double few_lookup = lookup_us_per_name(few_dir, few, 5);
    const double many_lookup = lookup_us_per_name(many_dir, many, 5);
    fs::remove_all(few_dir);
    fs::remove_all(many_dir);

    std::printf("== short keysounds (0.05 to 0.15 s), %u decoding threads, best of 5 (3 for 10,000)\n", pool);
    std::printf("  %5d in a folder: loading %8.1f ms, bare loop %8.1f ms\n", FEW, few_load * 1e3,
                few_bare * 1e3);
    // The chart count is rounded up: (10000 + 1249) / 1250 gives 8 in whole numbers.
    std::printf("  %5d in a folder: loading %8.1f ms, bare loop %8.1f ms (%zu charts)\n", MANY,
                many_load * 1e3, many_bare * 1e3, (many.size() + SOUNDS_PER_CHART - 1) / SOUNDS_PER_CHART);
    std::printf("  lookup alone: %.2f us a name in the folder of %d, %.2f us in the folder of %d\n",
                few_lookup, FEW, many_lookup, MANY);
    const double ratio = few_load / few_bare;
    pass &= report_goal(ratio <= 1.5, "1000 short keysounds load within 1.5 x the bare loop on " +
                                          std::to_string(pool) + " threads (" + std::to_string(ratio) + " x)");
    // Ten times the sounds may take up to twelve times as long, which leaves a fifth for noise; a
    // lookup that grew with the square of the folder size would soon pass that.
    const double growth = many_load / few_load;
    pass &= report_goal(growth <= 12, "10,000 short keysounds in one folder load within 12 x the 1000 (" +
                                          std::to_string(growth) + " x; the bare loop grew " +
                                          std::to_string(many_bare / few_bare) + " x)");
    // The extra microsecond keeps timing noise from deciding when lookups are very quick: at 0.5
    // us in the small folder, the large one may take 2 us.
    pass &= report_goal(many_lookup <= 2 * few_lookup + 1, "a name's lookup costs about the same in a folder 10 x larger (" +
                                                                std::to_string(many_lookup / few_lookup) + " x)");
    pass &= report_goal(few_loaded == FEW && many_loaded == MANY, "every short keysound loaded");
    return pass;
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    // The drivers are chosen before SDL_Init, which reads them, and the last argument overrides
    // any value already set, so no sound device or display is needed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) < 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) < 0) {
        std::printf("no mixer: %s\n", SDL_GetError());
        return 1;
    }
    settings.opt_mode = 2;
    settings.opt_bga = 2;
    settings.opt_showinfo = 0;

    fs::path dir = make_temp_dir();
    auto start = clock_type::now();
    std::vector<std::string> names = make_folder(dir, SOUNDS, 0.2, 2.0);
    std::printf("made %d sounds in %.2f s\n", SOUNDS, seconds_since(start));

    // hardware_concurrency may return 0, which max turns into 1. Eight hardware threads give a
    // pool of 8, and 32 give 16.
    const unsigned pool = std::min({std::max(1u, std::thread::hardware_concurrency()), 16u,
                                    static_cast<unsigned>(SOUNDS)});
    load_result best{1e30, 0, 0, 0};
    long long peak = 0;
    for (int r = 0; r < 3; ++r) {
        load_result l = time_loading(dir, names);
        // The memory goal takes the worst of the three runs, while the time goal takes the
        // fastest.
        peak = std::max(peak, l.peak_over_start);
        if (l.seconds < best.seconds) best = l;
    }
    double bare_pool = 1e30;
    for (int r = 0; r < 3; ++r) bare_pool = std::min(bare_pool, time_bare_loop(dir, names, pool));
    double bare_one = time_bare_loop(dir, names, 1);
    fs::remove_all(dir);

    std::printf("== %d sounds, %d loaded, %.1f MB of decoded samples, %u decoding threads\n", SOUNDS,
                best.loaded, static_cast<double>(best.samples_bytes) / MB, pool);
    std::printf("  loading phase     %8.1f ms  (best of 3, without the three-second minimum)\n",
                best.seconds * 1e3);
    std::printf("  bare loop, %2u thr %8.1f ms  (best of 3)\n", pool, bare_pool * 1e3);
    std::printf("  bare loop, 1 thr  %8.1f ms\n", bare_one * 1e3);
    std::printf("  peak memory       %8.1f MB over the start of loading\n", static_cast<double>(peak) / MB);

    bool pass = true;
    const double ratio = best.seconds / bare_pool;
    pass &= report_goal(ratio <= 1.3, "loading <= 1.3 x the bare loop on " + std::to_string(pool) +
                                          " threads (" + std::to_string(ratio) + " x)");
    // With 16-bit stereo at 44100 Hz, 1000 sounds averaging 1.1 s come to about 194 MB, so the
    // budget would be near 234 MB.
    const double budget = static_cast<double>(best.samples_bytes) + 40 * MB;
    pass &= report_goal(static_cast<double>(peak) <= budget,
                        "peak memory <= decoded samples + 40 MB (" + std::to_string(peak / MB) + " MB of " +
                            std::to_string(budget / MB) + " MB)");
    pass &= report_goal(best.loaded == SOUNDS, "every sound loaded");
    // &= doesn't short-circuit, so the short keysounds are measured and reported even after an
    // earlier goal has failed.
    pass &= short_keysounds(pool);
    Mix_CloseAudio();
    SDL_Quit();
    return check && !pass ? 1 : 0;
}
