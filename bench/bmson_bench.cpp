// Times the bmson reader on a 5 MB chart of 100,000 notes read from a file
// beside loading and parsing the same file with simdjson alone (a fresh
// parser, as one read of a file takes), in the same run; then the loading of a chart of 500 sliced channels
// (500 files, 40 slices each) beside loading the same 500 files as plain
// keysounds, with the peak memory of each against their decoded samples.
// Prints PASS/FAIL lines; with --check the exit status is 1 when a goal fails;
// --reading times the reading alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>
#include <simdjson.h>

#include "chart/bmson.h"
#include "chart/model.h"
#include "game/clock.h"
#include "generator.h"
#include "resources/loader.h"
#include "resources/paths.h"
#include "resources/sound_decode.h"
#include "config/settings.h"
#include "tone_wav.h"

namespace fs = std::filesystem;

namespace {

// Decimal megabytes, for the printed sizes and for the memory goal: 10 * MB there is 10,000,000
// bytes, not 10 x 1024 x 1024.
constexpr double MB = 1e6;
using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Hands pass back so that the caller can print a goal and fold it into its own result with &= in
// one statement.
bool report_goal(bool pass, const std::string& what) {
    std::printf("%s: %s\n", pass ? "PASS" : "FAIL", what.c_str());
    return pass;
}

////////////////////////////////////////////////////////////////////////////////
// Reading

// channels x per_channel notes, written one note a line as charting tools
// write them, with tempo changes, stops and bar lines.
std::string make_chart(int channels, int per_channel, int resolution, generator& rng) {
    std::string s = "{\n  \"version\": \"1.0.0\",\n  \"info\": {\n    \"title\": \"bench\", \"artist\": \"bench\",\n"
                    "    \"mode_hint\": \"beat-7k\", \"init_bpm\": 150, \"resolution\": " +
                    std::to_string(resolution) + "\n  },\n  \"lines\": [";
    const int measures = 400;
    // The bound is inclusive: 401 bar lines, so the last one, at 400 * 4 * 240 = 384000 for a
    // resolution of 240, closes the final measure.
    for (int m = 0; m <= measures; ++m) s += (m ? ", " : "") + std::string("{\"y\": ") + std::to_string(m * 4 * resolution) + "}";
    s += "],\n  \"bpm_events\": [";
    // The tempos run from 120.5 to 179.5 and repeat after 60 events. The last event lies at 199 *
    // 8 * resolution, still inside the 1600 * resolution pulses of the chart.
    for (int i = 0; i < 200; ++i) s += (i ? ", " : "") + std::string("{\"y\": ") + std::to_string(i * 8 * resolution) + ", \"bpm\": " + std::to_string(120 + i % 60) + ".5}";
    s += "],\n  \"stop_events\": [";
    for (int i = 0; i < 50; ++i) s += (i ? ", " : "") + std::string("{\"y\": ") + std::to_string(i * 32 * resolution) + ", \"duration\": " + std::to_string(resolution) + "}";
    s += "],\n  \"sound_channels\": [\n";
    const int span = measures * 4 * resolution;
    for (int c = 0; c < channels; ++c) {
        s += std::string(c ? ",\n" : "") + "    {\n      \"name\": \"sound" + std::to_string(c) + ".wav\",\n      \"notes\": [\n";
        std::vector<int> ys(static_cast<size_t>(per_channel));
        // Positions fall in 0 to span - 1. They are drawn first and sorted afterwards, so each
        // channel lists its notes in time order; equal positions are kept, so the note count stays
        // exactly per_channel.
        for (int& y : ys) y = static_cast<int>(rng.next() % static_cast<uint32_t>(span));
        std::sort(ys.begin(), ys.end());
        for (int i = 0; i < per_channel; ++i) {
            const int x = static_cast<int>(rng.next() % 9);
            const int l = rng.next() % 10 == 0 ? resolution : 0;
            // c is false for every third note, starting with the channel's first, and true for the
            // two after it, so the reader meets both restarted and continued sounds.
            s += std::string(i ? ",\n" : "") + "        {\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(ys[static_cast<size_t>(i)]) +
                 ", \"l\": " + std::to_string(l) + ", \"c\": " + (i % 3 ? "true" : "false") + "}";
        }
        s += "\n      ]\n    }";
    }
    s += "\n  ]\n}\n";
    return s;
}

// Returns the shortest run, as other load on the machine only adds time. Whatever f destroys
// before it returns is timed too.
template <class F>
double best_of(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        auto start = clock_type::now();
        f();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

bool reading() {
    generator rng{0x5eed};
    // 200 channels of 500 notes give the 100,000 that the first goal compares with; change them
    // together. The fixed seed makes the text the same in every run.
    const std::string text = make_chart(200, 500, 240, rng);
    // mkdtemp overwrites the six X in place, so the template has to be a writable string that ends
    // in them.
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-bmson-read-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const std::string path = (dir / "bench.bmson").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first timed read.
    std::ofstream(path, std::ios::binary) << text;
    size_t parsed_notes = 0;
    // Both read the file: simdjson's own loader, then its parser.
    const double alone = best_of(15, [&] {
        simdjson::padded_string padded;
        if (simdjson::padded_string::load(path).get(padded) != simdjson::SUCCESS) std::abort();
        // The parser is built inside the timed function, so each run pays for allocating its
        // buffers again; one kept outside would reuse them and lower the floor.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) std::abort();
        // The function runs 15 times; without this reset the count would end at 1,500,000.
        parsed_notes = 0;
        simdjson::dom::array channels;
        if (root["sound_channels"].get(channels) != simdjson::SUCCESS) std::abort();
        for (simdjson::dom::element ch : channels) {
            simdjson::dom::array notes;
            if (ch["notes"].get(notes) == simdjson::SUCCESS) parsed_notes += notes.size();
        }
    });
    size_t objects = 0;
    std::string error;
    // parse_bmson takes no argument, so the path reaches it through the settings. It is cleared
    // again before the file is removed.
    settings.bmspath = path;
    const double reader = best_of(15, [&] {
        // Dropping the previous run's chart is part of the timed work. The chart of the last run
        // stays in place for the slice count printed below and is cleared at the end.
        chart = {};
        parse_bmson();  // dies on a refusal
        objects = chart.objs.size();
    });
    settings.bmspath.reset();
    fs::remove_all(dir);
    std::printf("== reading a %.2f MB bmson of %zu notes (%zu objects, %zu slices), best of 15\n",
                static_cast<double>(text.size()) / MB, parsed_notes, objects, chart.slices.size());
    std::printf("  simdjson alone  %8.2f ms\n", alone * 1e3);
    std::printf("  bmson reader    %8.2f ms  (%.2f x)\n", reader * 1e3, reader / alone);
    bool pass = report_goal(error.empty() && parsed_notes == 100000, "the chart reads (" + (error.empty() ? std::string("no error") : error) + ")");
    pass &= report_goal(reader <= 2 * alone, "reading within 2 x parsing with simdjson alone (" + std::to_string(reader / alone) + " x)");
    chart = {};
    return pass;
}

////////////////////////////////////////////////////////////////////////////////
// Loading

int ticks_calls = 0;
// Stands in for the clock of the loading phase: the first call gives 0 and each later one 1 << 30,
// over a billion ticks on, so a minimum display time counted from the first call has already
// passed. ticks_calls must be 0 again before each load.
int skip_minimum_ticks() { return ticks_calls++ == 0 ? 0 : 1 << 30; }

// Finds the line that begins with field and reads the number after it: atoll skips the blanks and
// stops before the unit, so "VmRSS:   1234 kB" gives 1234. Returns 0 when no line matches.
long long kb_field(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}
long long resident_bytes() { return kb_field("VmRSS:") * 1024; }
long long peak_bytes() { return kb_field("VmHWM:") * 1024; }
// On Linux, writing 5 here sets the peak (VmHWM) back to the current resident size. Without it the
// peak would still include whatever the process held earlier, such as the reading benchmark.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// seconds starts far above a real load, so in loading() the first measured result replaces the
// default one.
struct load_result {
    double seconds = 1e30;
    long long samples_bytes = 0;  // of the files' chunks
    long long peak_over_start = 0;
    size_t slices = 0;            // slices with a chunk
};

// Loads the chart in memory (read from text, or the plain keysounds when
// text is empty) through the loading phase without its minimum time.
load_result time_loading(const fs::path& dir, const std::string& text, int files) {
    // Reading and loading go through globals, so all four are emptied first; basedir is set after
    // that, or the reset would wipe it.
    chart = {};
    resources = {};
    loader = {};
    resource_paths = {};
    resource_paths.basedir = dir.string();
    if (!text.empty()) {
        if (!read_bmson_text(text).error.empty()) std::abort();
    } else {
        // Keys start at 1: sound0.wav gets key 1 and sound499.wav key 500, leaving key 0 without a
        // file.
        for (int k = 0; k < files; ++k) chart.sndpath[static_cast<size_t>(k + 1)] = "sound" + std::to_string(k) + ".wav";
    }
    ticks_calls = 0;
    get_ticks = skip_minimum_ticks;
    // The chart is already built here, so its memory belongs to the start figure and its reading
    // is not in the time.
    reset_peak();
    const long long start_bytes = resident_bytes();
    const auto start = clock_type::now();
    play_show_stagefile();
    load_result r;
    r.seconds = seconds_since(start);
    r.peak_over_start = peak_bytes() - start_bytes;
    // alen is a length in bytes. Only the whole files' chunks are summed; the slices are counted
    // apart, so samples copied for them would show in the peak and not in this sum.
    for (const sound_resource& s : resources.sndres)
        if (s.chunk) r.samples_bytes += s.chunk->alen;
    for (const sound_resource& s : resources.slice_sounds) r.slices += s.chunk != nullptr;
    // This has to come before resources is reset, which drops the pointers to these chunks.
    for (size_t k = 0; k < NUM_KEYS; ++k)
        if (resources.sndres[k].chunk) Mix_FreeChunk(resources.sndres[k].chunk);
    resources = {};
    sound_decode.buffers.clear();
    // clear() keeps the capacity; this asks for that memory back too, so the next load does not
    // start with the buffers of this one.
    sound_decode.buffers.shrink_to_fit();
    return r;
}

bool loading() {
    constexpr int FILES = 500, SLICES = 40;
    std::string tmpl = (fs::temp_directory_path() / "quorvelle-bmson-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    for (int k = 0; k < FILES; ++k) write_wav(dir / ("sound" + std::to_string(k) + ".wav"), 44100, 44100 * 2, 220 + k);
    // Each channel's 40 notes, 48 pulses (0.05 s at 240 BPM) apart, continue
    // one another: 40 slices of its 2-second file.
    std::string text = "{\"info\": {\"init_bpm\": 240, \"resolution\": 240}, \"sound_channels\": [";
    // Channel k starts k * 8 pulses late, which spreads the channels out. Only its first note has
    // c false; the other 39 continue it, and 40 x 0.05 s covers the 2 seconds of the file.
    for (int k = 0; k < FILES; ++k) {
        text += std::string(k ? ", " : "") + "{\"name\": \"sound" + std::to_string(k) + ".wav\", \"notes\": [";
        for (int i = 0; i < SLICES; ++i)
            text += std::string(i ? ", " : "") + "{\"x\": " + std::to_string(i % 8) + ", \"y\": " + std::to_string(k * 8 + i * 48) + ", \"c\": " + (i ? "true" : "false") + "}";
        text += "]}";
    }
    text += "]}";
    load_result sliced, plain;
    long long sliced_peak = 0, plain_peak = 0;
    for (int r = 0; r < 3; ++r) {
        load_result a = time_loading(dir, text, FILES);
        load_result b = time_loading(dir, "", FILES);
        // The highest peak of the three rounds is kept apart from the fastest time, since the two
        // may come from different rounds.
        sliced_peak = std::max(sliced_peak, a.peak_over_start);
        plain_peak = std::max(plain_peak, b.peak_over_start);
        if (a.seconds < sliced.seconds) sliced = a;
        if (b.seconds < plain.seconds) plain = b;
    }
    fs::remove_all(dir);
    chart = {};
    std::printf("== loading %d files of 2 s as %d sliced channels (%zu slices) and as plain keysounds, best of 3\n",
                FILES, FILES, sliced.slices);
    std::printf("  sliced channels %8.1f ms, %.1f MB decoded, peak %.1f MB over the start\n", sliced.seconds * 1e3,
                static_cast<double>(sliced.samples_bytes) / MB, static_cast<double>(sliced_peak) / MB);
    std::printf("  plain keysounds %8.1f ms, %.1f MB decoded, peak %.1f MB over the start (memory the first held, reused)\n", plain.seconds * 1e3,
                static_cast<double>(plain.samples_bytes) / MB, static_cast<double>(plain_peak) / MB);
    bool pass = report_goal(sliced.slices == static_cast<size_t>(FILES * SLICES), "every slice has its chunk");
    pass &= report_goal(sliced.samples_bytes == plain.samples_bytes, "each file decoded once, slices share its samples");
    // The fixed 0.02 s keeps small timing noise from failing a short load: with plain keysounds at
    // 0.5 s, the sliced chart may take 0.57 s.
    pass &= report_goal(sliced.seconds <= 1.1 * plain.seconds + 0.02,
                        "sliced loading within 1.1 x the plain keysounds + 20 ms (" + std::to_string(sliced.seconds / plain.seconds) + " x)");
    // The sliced chart loads first, in a process that has not yet held such
    // samples: its peak is the real growth. A copy per slice would double it.
    pass &= report_goal(static_cast<double>(sliced_peak) <= static_cast<double>(sliced.samples_bytes) + 10 * MB,
                        "peak memory of the sliced chart within its decoded samples + 10 MB (" +
                            std::to_string((sliced_peak - sliced.samples_bytes) / MB) + " MB over them)");
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    // SDL reads these variables when it starts its subsystems, so they must be set before
    // SDL_Init. The dummy drivers let the benchmark run without a sound card or a display.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    bool pass = reading();
    // Leaves before the mixer is opened, with status 0 even if a reading goal failed.
    if (argc > 1 && std::strcmp(argv[1], "--reading") == 0) return 0;  // for a profiler
    if (SDL_Init(SDL_INIT_AUDIO) < 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) < 0) {
        std::printf("no mixer: %s\n", SDL_GetError());
        return 1;
    }
    settings.opt_mode = 2;
    settings.opt_bga = 2;
    settings.opt_showinfo = 0;
    // &= does not short-circuit, so loading runs and prints its goals even when reading has
    // failed.
    pass &= loading();
    Mix_CloseAudio();
    SDL_Quit();
    // Without --check a failed goal shows only in the printed lines; the status stays 0.
    return check && !pass ? 1 : 0;
}
