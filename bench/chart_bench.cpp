// Times the chart half of play on large generated charts (about 1 MB and
// 10 MB): reading through the statistics and the duration walk, beside two
// floors measured in the same run (the C library's bare line reader over the
// file, and a memchr split of the text in memory), plus the random modifier
// on its own; and measures peak memory in a fresh process per size. Prints
// PASS/FAIL lines for the 10 MB goals; with --check the exit status is 1 when
// any goal fails. --dump BYTES writes a generated chart of about that size.
// Cold figures: a fresh process per run reads the chart file through the
// statistics, beside a fresh process per run that splits the same file with
// std::getline. --file PATH times that chart (warm and cold) instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "chart_pipeline.h"
#include "generator.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// The chart generator: fixed seed, so every run times the same text.

constexpr int MEASURES = 999;
constexpr int KEY_PERCENT = 15;   // share of key slots that hold a note
constexpr int BGM_PERCENT = 8;    // share of background slots that hold a sound
constexpr int BGM_DIVISIONS = 192;
constexpr std::array<int, 7> KEY_DIVISIONS = {8, 16, 32, 48, 64, 96, 192};
constexpr std::array<const char*, 18> KEY_CHANNELS_USED = {
    "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "21", "22", "23", "24", "25", "26", "27", "28", "29",
};

void append_key(std::string& out, int key) {
    static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    out += DIGITS[key / 36];
    out += DIGITS[key % 36];
}

// One channel line of divisions slots, each filled with a key from 01 to
// ZZ with the given chance, else 00.
void append_line(std::string& out, generator& g, int measure, const char* channel,
                 int divisions, int percent, int lowest_key, int highest_key) {
    char head[16];
    std::snprintf(head, sizeof head, "#%03d%s:", measure, channel);
    out += head;
    for (int i = 0; i < divisions; ++i) {
        if (g.chance(percent))
            append_key(out, lowest_key + g.below(highest_key - lowest_key + 1));
        else
            out += "00";
    }
    out += '\n';
}

void append_headers(std::string& out) {
    out += "#PLAYER 3\n#GENRE BENCHMARK\n#TITLE Generated chart\n#ARTIST chart_bench\n"
           "#BPM 150\n#PLAYLEVEL 12\n#RANK 2\n#LNTYPE 1\n";
    for (int key = 1; key < NUM_KEYS; ++key) {
        out += "#WAV";
        append_key(out, key);
        out += " sound_";
        append_key(out, key);
        out += ".wav\n";
    }
    char line[64];
    for (int key = 1; key <= 16; ++key) {
        std::snprintf(line, sizeof line, "#BMP%02d image%02d.bmp\n", key, key);
        out += line;
    }
    for (int key = 1; key <= 20; ++key) {
        std::snprintf(line, sizeof line, "#BPM%02d %d.5\n", key, 100 + 7 * key);
        out += line;
    }
    for (int key = 1; key <= 10; ++key) {
        std::snprintf(line, sizeof line, "#STOP%02d %d\n", key, 12 * key);
        out += line;
    }
    out += "#STP 010.500 250\n#STP 400.000 1000\n";
}

// The largest key division whose 18 lines fit in half the per-measure budget.
int key_division_for(double budget) {
    int best = KEY_DIVISIONS[0];
    for (int d : KEY_DIVISIONS)
        if (18.0 * (8 + 2 * d) <= budget / 2) best = d;
    return best;
}

std::string generate_chart(size_t target) {
    generator g{0x9e3779b97f4a7c15ull};
    std::string out;
    out.reserve(target + target / 16 + 4096);
    append_headers(out);
    const double budget = static_cast<double>(target - std::min(target, out.size())) / MEASURES;
    const int key_division = key_division_for(budget);
    const size_t header_bytes = out.size();
    char text[64];
    for (int m = 0; m < MEASURES; ++m) {
        if (m % 32 == 31) {
            std::snprintf(text, sizeof text, "#%03d02:0.75\n", m);
            out += text;
        }
        if (m % 16 == 0) {  // direct tempo changes, hexadecimal 0x78 to 0xB3
            std::snprintf(text, sizeof text, "#%03d03:%02X00%02X00\n", m, 0x78 + g.below(60),
                          0x78 + g.below(60));
            out += text;
        }
        if (m % 24 == 12) append_line(out, g, m, "08", 4, 50, 1, 20);
        if (m % 40 == 20) append_line(out, g, m, "09", 8, 25, 1, 10);
        if (m % 4 == 0) append_line(out, g, m, "04", 4, 50, 1, 16);
        for (const char* channel : KEY_CHANNELS_USED) {
            int divisions = g.chance(50) ? key_division : std::max(4, key_division / 2);
            append_line(out, g, m, channel, divisions, KEY_PERCENT, 1, NUM_KEYS - 1);
        }
        if (m % 8 == 3) {  // long notes under #LNTYPE 1: every non-empty slot toggles
            append_line(out, g, m, "51", 16, 25, 1, NUM_KEYS - 1);
            append_line(out, g, m, "62", 16, 25, 1, NUM_KEYS - 1);
        }
        const double measure_end = header_bytes + budget * (m + 1);
        while (static_cast<double>(out.size()) < measure_end)
            append_line(out, g, m, "01", BGM_DIVISIONS, BGM_PERCENT, 1, NUM_KEYS - 1);
    }
    return out;
}

////////////////////////////////////////////////////////////////////////////////
// Timing

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The memory-speed floor: only split the text in memory into lines. The
// vector keeps its capacity from run to run, so this is the split and not the
// allocator.
size_t split_lines(std::string_view text) {
    static std::vector<std::string_view> lines;
    lines.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) nl = end;
        lines.emplace_back(p, static_cast<size_t>(nl - p));
        p = nl + 1;
    }
    return lines.size();
}

// The goal's floor: the bare pass a C reader makes over the chart file, fgets
// with a 4096-byte line buffer (the file sits in the page cache by then).
size_t read_lines(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::array<char, 4096> buffer;
    size_t lines = 0;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), f)) ++lines;
    std::fclose(f);
    return lines;
}

struct step_clock {
    clock_type::time_point last;
    std::array<double, NUM_PIPELINE_STEPS> seconds{};
    int objects_read = 0;
};
step_clock steps;

void time_step(chart_pipeline_step step) {
    auto now = clock_type::now();
    steps.seconds[step] = std::chrono::duration<double>(now - steps.last).count();
    if (step == STEP_READ) steps.objects_read = nobjs();
    steps.last = clock_type::now();
}

// The timed pipeline runs without a modifier (reading through the statistics
// and the duration walk); the random modifier, the one that walks every
// object, is timed on its own.
chart_pipeline_options bench_options(int modifier) {
    chart_pipeline_options options;
    options.bmspath = "bench.bme";
    options.modifier = modifier;
    return options;
}
constexpr int RANDOM_MODIFIER = 4;

struct timing {
    double pipeline = 1e30;                            // best whole run, seconds
    double read_floor = 1e30;                          // best fgets pass over the file
    double split = 1e30;                               // best memchr split in memory
    double modifier = 1e30;                            // best random modifier step
    std::array<double, NUM_PIPELINE_STEPS> best_steps{}; // steps of the best run
    int objects_read = 0;
    int objects_kept = 0;
    size_t lines = 0;
};

void time_floors(const std::string& text, int repeats, timing& t) {
    char path[] = "/tmp/quorvelle-bench-XXXXXX";
    int fd = mkstemp(path);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    for (int r = 0; r < repeats * 3; ++r) {
        auto start = clock_type::now();
        t.lines = split_lines(text);
        t.split = std::min(t.split, seconds_since(start));
        if (!written) continue;
        start = clock_type::now();
        read_lines(path);
        t.read_floor = std::min(t.read_floor, seconds_since(start));
    }
    unlink(path);
}

timing time_chart(const std::string& text, int repeats) {
    timing t;
    time_floors(text, repeats, t);
    chart_pipeline_options options = bench_options(RANDOM_MODIFIER);
    options.after_step = time_step;
    for (int r = 0; r < repeats; ++r) {
        run_chart_pipeline(text, options);
        t.modifier = std::min(t.modifier, steps.seconds[STEP_MODIFIER]);
    }
    options = bench_options(0);
    options.after_step = time_step;
    for (int r = 0; r < repeats; ++r) {
        auto start = clock_type::now();
        steps.last = start;
        run_chart_pipeline(text, options);
        double took = seconds_since(start);
        if (took < t.pipeline) {
            t.pipeline = took;
            t.best_steps = steps.seconds;
        }
    }
    t.objects_read = steps.objects_read;
    t.objects_kept = nobjs();
    return t;
}

////////////////////////////////////////////////////////////////////////////////
// Memory: one fresh child process per size, so earlier sizes leave no trace.

struct memory_use {
    long long baseline = 0;  // resident bytes before the text exists
    long long peak = 0;      // highest resident bytes during generation and pipeline
    long long text = 0;
    long long objects = 0;   // object count right after reading
    bool ok = false;
};

long long resident_bytes() {
    long long pages_total = 0, pages_resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%lld %lld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
    return pages_resident * sysconf(_SC_PAGESIZE);
}

long long peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

void count_objects_read(chart_pipeline_step step) {
    if (step == STEP_READ) steps.objects_read = nobjs();
}

memory_use measure_memory(size_t target) {
    memory_use result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        memory_use m;
        m.baseline = resident_bytes();
        std::string text = generate_chart(target);
        chart_pipeline_options options = bench_options(RANDOM_MODIFIER);
        options.after_step = count_objects_read;
        run_chart_pipeline(text, options);
        m.peak = peak_resident_bytes();
        m.text = static_cast<long long>(text.size());
        m.objects = steps.objects_read;
        m.ok = true;
        ssize_t written = write(fds[1], &m, sizeof m);
        _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            result.ok = false;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return result;
}

////////////////////////////////////////////////////////////////////////////////
// Report

constexpr double MB = 1e6;  // throughput and sizes in decimal megabytes

struct size_case {
    const char* name;
    size_t bytes;
    int repeats;
    bool goals;  // the goals are checked on this size
};
constexpr std::array<size_case, 2> SIZES = {{
    {"1 MB", 1000000, 7, false},
    {"10 MB", 10000000, 5, true},
}};

bool report_goal(bool pass, const char* what) {
    std::printf("%s: %s\n", pass ? "PASS" : "FAIL", what);
    return pass;
}

bool report_size(const size_case& c, const memory_use& mem) {
    std::string text = generate_chart(c.bytes);
    timing t = time_chart(text, c.repeats);
    const double mb = static_cast<double>(text.size()) / MB;
    const double ratio = t.pipeline / t.read_floor;
    const double throughput = mb / t.pipeline;

    std::printf("== %s chart: %zu bytes, %zu lines, %d objects read, %d kept, nnotes %d, duration %d ms\n",
                c.name, text.size(), t.lines, t.objects_read, t.objects_kept, stats.nnotes,
                timeline.duration);
    std::printf("  pipeline   %9.3f ms  %8.1f MB/s   (best of %d; reading through statistics and duration)\n",
                t.pipeline * 1e3, throughput, c.repeats);
    std::printf("  line read  %9.3f ms  %8.1f MB/s   (best of %d; fgets over the file)\n", t.read_floor * 1e3,
                mb / t.read_floor, c.repeats * 3);
    std::printf("  line split %9.3f ms  %8.1f MB/s   (best of %d; memchr over the text in memory)\n",
                t.split * 1e3, mb / t.split, c.repeats * 3);
    std::printf("  ratio      %9.2f x the line read, %.2f x the memchr split\n", ratio, t.pipeline / t.split);
    std::printf("  random modifier %.3f ms (best of %d, timed apart)\n", t.modifier * 1e3, c.repeats);
    std::printf("  steps of the best run:");
    for (int s = 0; s < NUM_PIPELINE_STEPS; ++s)
        std::printf(" %s %.2f ms%s", PIPELINE_STEP_NAMES[s], t.best_steps[static_cast<size_t>(s)] * 1e3,
                    s + 1 < NUM_PIPELINE_STEPS ? "," : "\n");

    double budget = 0, peak = 0;
    if (mem.ok) {
        peak = static_cast<double>(mem.peak - mem.baseline);
        budget = 4.0 * static_cast<double>(mem.text) + static_cast<double>(mem.objects) * sizeof(obj);
        std::printf("  peak memory %8.1f MB over a %.1f MB start (text included); "
                    "budget 4 x %.1f MB + %lld objects x %zu B = %.1f MB\n",
                    peak / MB, static_cast<double>(mem.baseline) / MB, static_cast<double>(mem.text) / MB,
                    mem.objects, sizeof(obj), budget / MB);
    } else {
        std::printf("  peak memory: the measuring process failed\n");
    }
    if (t.objects_read == 0)
        std::printf("  note: no objects were read; the reader is still a stub, so these numbers mean nothing yet\n");

    if (!c.goals) return true;
    bool pass = true;
    std::string what = std::string("pipeline <= 10 x the line read on the ") + c.name + " chart (" +
                       std::to_string(ratio) + " x)";
    pass &= report_goal(ratio <= 10.0, what.c_str());
    what = std::string(">= 100 MB/s on the ") + c.name + " chart (" + std::to_string(throughput) + " MB/s)";
    pass &= report_goal(throughput >= 100.0, what.c_str());
    what = std::string("peak memory < 4 x file size + object list on the ") + c.name + " chart (" +
           std::to_string(peak / MB) + " MB of " + std::to_string(budget / MB) + " MB)";
    pass &= report_goal(mem.ok && peak < budget, what.c_str());
    pass &= report_goal(t.objects_read > 0, "the reader produced objects");
    return pass;
}

////////////////////////////////////////////////////////////////////////////////
// Cold runs: a fresh process of this program per run, timed from the fork to
// its exit, so that the file read, the page faults of fresh memory and the
// program's start all count.

// Play's phases 2 to 5 on the file, as the program runs them.
int read_through_statistics(const char* path) {
    reset_chart_pipeline();
    settings.bmspath = path;
    rng_state rng;
    rng_seed_with(rng, 0x5eed);
    parse_bms(rng);
    if (nobjs() > 0) sort_and_clean_objects();
    select_key_layout();
    compute_statistics();
    return stats.nnotes > 0 ? 0 : 1;
}

// The floor: std::getline over the file into a vector of lines. The split's
// own time (from opening the file to the last line) goes to the standard
// output for the parent.
int getline_split(const char* path) {
    auto start = clock_type::now();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    std::printf("%.9f\n", seconds_since(start));
    return lines.empty() ? 1 : 0;
}

// Runs this program in mode on path in a fresh process; the wall time from
// the fork to its exit, and what it printed. Negative when it failed.
double time_fresh_process(const char* mode, const char* path, std::string* printed = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    auto start = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "chart_bench", mode, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    double took = seconds_since(start);
    if (printed) *printed = out;
    return took;
}

struct cold_timing {
    double pipeline = 1e30;      // best fresh process reading through the statistics
    double getline = 1e30;       // best fresh process splitting with getline, start to exit
    double getline_split = 1e30; // best split itself inside such a process
    bool ok = true;
};

cold_timing time_cold(const char* path, int repeats) {
    cold_timing c;
    for (int r = 0; r < repeats; ++r) {
        std::string split;
        double p = time_fresh_process("--read-once", path);
        double g = time_fresh_process("--getline-once", path, &split);
        if (p < 0 || g < 0) {
            c.ok = false;
            continue;
        }
        c.pipeline = std::min(c.pipeline, p);
        c.getline = std::min(c.getline, g);
        c.getline_split = std::min(c.getline_split, std::atof(split.c_str()));
    }
    return c;
}

bool report_cold(const char* name, const char* path, int repeats) {
    cold_timing c = time_cold(path, repeats);
    if (!c.ok) {
        std::printf("  cold: a fresh process failed on %s\n", path);
        return report_goal(false, "cold runs completed");
    }
    const double ratio = c.pipeline / c.getline_split;
    std::printf("  cold pipeline %7.3f ms  (best of %d fresh processes, fork to exit; the file read through "
                "the statistics)\n", c.pipeline * 1e3, repeats);
    std::printf("  cold getline  %7.3f ms  (best of %d: the std::getline split of the file inside a fresh "
                "process; %.3f ms fork to exit)\n", c.getline_split * 1e3, repeats, c.getline * 1e3);
    std::string what = std::string("cold whole-process run <= 8 x a getline split on the ") + name +
                       " chart (" + std::to_string(ratio) + " x)";
    return report_goal(ratio <= 8.0, what.c_str());
}

// The warm and cold figures of one chart file.
bool report_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.empty()) {
        std::printf("%s: empty or unreadable\n", path);
        return false;
    }
    timing t = time_chart(text, 5);
    const double mb = static_cast<double>(text.size()) / MB;
    std::printf("== %s: %zu bytes, %zu lines, %d objects read, %d kept, nnotes %d\n", path, text.size(),
                t.lines, t.objects_read, t.objects_kept, stats.nnotes);
    std::printf("  warm pipeline %7.3f ms  %8.1f MB/s   (best of 5; text in memory)\n", t.pipeline * 1e3,
                mb / t.pipeline);
    std::printf("  line read     %7.3f ms  (fgets over the file)\n", t.read_floor * 1e3);
    return report_cold(path, path, 7);
}

bool report_cold_generated(const size_case& c) {
    std::string text = generate_chart(c.bytes);
    char path[] = "/tmp/quorvelle-bench-XXXXXX.bme";
    int fd = mkstemps(path, 4);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    bool pass = written && report_cold(c.name, path, 7);
    unlink(path);
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    // --dump BYTES writes the generated chart of about that size instead.
    if (argc > 2 && std::strcmp(argv[1], "--dump") == 0) {
        std::string text = generate_chart(static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)));
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
    }
    // The fresh processes of the cold figures.
    if (argc > 2 && std::strcmp(argv[1], "--read-once") == 0) return read_through_statistics(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--getline-once") == 0) return getline_split(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--file") == 0) return report_file(argv[2]) ? 0 : 1;
    bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    // The memory children fork from a process that holds nothing big yet.
    std::array<memory_use, SIZES.size()> memory;
    for (size_t i = 0; i < SIZES.size(); ++i) memory[i] = measure_memory(SIZES[i].bytes);
    bool pass = true;
    for (size_t i = 0; i < SIZES.size(); ++i) {
        pass &= report_size(SIZES[i], memory[i]);
        if (SIZES[i].goals) pass &= report_cold_generated(SIZES[i]);
    }
    std::printf("%s\n", pass ? "all goals met" : "some goals failed");
    return check && !pass ? 1 : 0;
}
