// Times the song library's scan on a generated library of 10,000 charts
// (20 to 300 KB, 1 to 6 charts per folder) in a temporary folder, beside two
// floors measured in the same run: reading and SHA-256-hashing the same files
// on the scan's number of threads, and a bare walk that stats every file.
// The full scan (into an empty library.db) and the rescan (nothing changed)
// run in fresh processes, whose peak memory is read when they end. Prints
// PASS/FAIL lines; with --check the exit status is 1 when any goal fails.
// --charts N makes a smaller library; --keep leaves it on disk.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/reader.h"
#include "chart/timeline.h"
#include "generator.h"
#include "library/chart_info.h"
#include "library/databases.h"
#include "library/hash.h"
#include "library/library.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

////////////////////////////////////////////////////////////////////////////////
// The library generator: fixed seed, so every run scans the same files.

const char B36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
std::string key(int k) { return {B36[(k / 36) % 36], B36[k % 36]}; }

// Sizes spread evenly on a log scale: many small charts, some large ones.
size_t chart_size(generator& g) {
    const double lo = std::log(20.0 * 1024), hi = std::log(300.0 * 1024);
    return static_cast<size_t>(std::exp(lo + (hi - lo) * (g.below(10000) / 10000.0)));
}

// A chart as chart makers write them: headers, a few hundred sounds and
// images, then measure after measure of notes, background sounds, tempo
// changes and BGA changes, until the size is reached.
std::string make_chart(generator& g, int song, int diff, size_t size) {
    std::string t;
    t.reserve(size + 4096);
    t += "*---------------------- HEADER FIELD\n\n#PLAYER 1\n#GENRE Generated\n";
    t += "#TITLE Song " + std::to_string(song) + "\n#SUBTITLE [" + std::to_string(diff) + "]\n";
    t += "#ARTIST Maker " + std::to_string(song % 97) + "\n#BPM " + std::to_string(100 + g.below(100)) + "\n";
    t += "#PLAYLEVEL " + std::to_string(1 + g.below(12)) + "\n#RANK 2\n#TOTAL 300\n#DIFFICULTY " +
         std::to_string(diff) + "\n#STAGEFILE stage.png\n\n";
    const int sounds = 100 + g.below(600);
    for (int k = 1; k <= sounds; ++k) t += "#WAV" + key(k) + " sound_" + std::to_string(k) + ".ogg\n";
    for (int k = 1; k <= 20; ++k) t += "#BMP" + key(k) + " image_" + std::to_string(k) + ".bmp\n";
    t += "#BPM01 " + std::to_string(150 + g.below(100)) + "\n\n*---------------------- MAIN DATA FIELD\n\n";
    static const char* KEYS[] = {"11", "12", "13", "14", "15", "16", "18", "19"};
    for (int m = 1; m < 1000 && t.size() < size; ++m) {
        char head[8];
        // Editors write each line at the resolution its busiest beat needs,
        // so most pairs are "00": about 2 notes per lane and 12 background
        // sounds per measure.
        static const int RESOLUTIONS[] = {8, 16, 16, 32, 48, 64, 96, 192};
        auto channel_line = [&](const char* ch, int filled) {
            const int res = RESOLUTIONS[g.below(8)];
            std::snprintf(head, sizeof head, "#%03d%s:", m, ch);
            t += head;
            for (int i = 0; i < res; ++i) t += g.below(res) < filled ? key(1 + g.below(sounds)) : "00";
            t += '\n';
        };
        for (int l = 0; l < 3; ++l) channel_line("01", 4);
        for (const char* ch : KEYS) channel_line(ch, 2);
        if (m % 16 == 0) {
            std::snprintf(head, sizeof head, "#%03d08:", m);
            t += std::string(head) + "0001\n";
        }
        std::snprintf(head, sizeof head, "#%03d04:", m);
        t += std::string(head) + key(1 + g.below(20)) + "00\n";
    }
    return t;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::fclose(f);
}

// Makes the library under root; returns its chart files and their bytes.
std::vector<std::string> make_library(const std::string& root, int charts, size_t& bytes) {
    generator g{0x2545f4914f6cdd1dull};
    std::vector<std::string> files;
    bytes = 0;
    for (int song = 0; static_cast<int>(files.size()) < charts; ++song) {
        const std::string folder = root + "/pack" + std::to_string(song / 200) + "/song" + std::to_string(song);
        std::system(("mkdir -p '" + folder + "'").c_str());
        const int n = std::min(1 + g.below(6), charts - static_cast<int>(files.size()));
        for (int d = 0; d < n; ++d) {
            static const char* EXTS[] = {".bms", ".bme", ".BME", ".bml"};
            const std::string path = folder + "/chart" + std::to_string(d) + EXTS[g.below(4)];
            const std::string text = make_chart(g, song, d + 1, chart_size(g));
            write_file(path, text);
            bytes += text.size();
            files.push_back(path);
        }
    }
    return files;
}

////////////////////////////////////////////////////////////////////////////////
// The floors

// Reads and SHA-256-hashes every file on threads workers (with both_hashes,
// MD5 as well, as the scan must: not a goal's floor, but where the time goes).
double read_and_hash(const std::vector<std::string>& files, unsigned threads, bool both_hashes = false) {
    const auto t = clock_type::now();
    std::atomic<size_t> next{0};
    std::atomic<size_t> hashed{0};
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([&] {
                for (size_t k; (k = next.fetch_add(1)) < files.size();) {
                    const std::optional<std::string> bytes = read_file_bytes(files[k], MAX_LIBRARY_CHART_BYTES);
                    if (!bytes) continue;
                    if (both_hashes ? hash_bytes(*bytes).md5.size() == 32 : sha256_of(*bytes).size() == 64)
                        hashed.fetch_add(1);
                }
            });
    }
    const double ms = ms_since(t);
    if (hashed != files.size()) std::fprintf(stderr, "only %zu of %zu files hashed\n", hashed.load(), files.size());
    return ms;
}

// opendir/readdir over the tree, stat on every entry.
size_t stat_walk(const std::string& dir) {
    size_t n = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> subs;
    while (const dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        const std::string p = dir + "/" + e->d_name;
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) subs.push_back(p);
        else ++n;
    }
    ::closedir(d);
    for (const std::string& s : subs) n += stat_walk(s);
    return n;
}

// Where a scan's time goes, on one thread over the first files (read before
// timing): the chart pipeline, and the two hashes.
void one_thread_split(const std::vector<std::string>& files) {
    std::vector<std::string> texts;
    size_t bytes = 0;
    for (size_t i = 0; i < files.size() && i < 300; ++i) {
        texts.push_back(read_file_bytes(files[i], MAX_LIBRARY_CHART_BYTES).value_or(""));
        bytes += texts.back().size();
    }
    auto t = clock_type::now();
    for (size_t i = 0; i < texts.size(); ++i) read_chart_info(texts[i], files[i]);
    const double pipeline_ms = ms_since(t);
    t = clock_type::now();
    for (const std::string& text : texts) hash_bytes(text);
    const double hash_ms = ms_since(t);
    const double mb = bytes / 1048576.0;
    std::printf("  one thread    pipeline %.0f MB/s, SHA-256 + MD5 %.0f MB/s (%zu charts, %.1f MB)\n",
                mb / (pipeline_ms / 1000.0), mb / (hash_ms / 1000.0), texts.size(), mb);

    // The same work step by step, in milliseconds per MB: what each part of
    // a chart's row costs on one thread.
    enum { READ, CLEAN, KEYS, STATS, COMPACT, DURATION, ROW, SHA256, MD5, STEPS };
    static const char* const NAMES[] = {"reader",  "sort+clean", "layout", "statistics", "compact",
                                        "duration", "rest of row", "SHA-256", "MD5"};
    double step_ms[STEPS] = {};
    for (size_t i = 0; i < texts.size(); ++i) {
        auto s = clock_type::now();
        auto lap = [&](int step) {
            const auto now = clock_type::now();
            step_ms[step] += std::chrono::duration<double, std::milli>(now - s).count();
            s = now;
        };
        chart = {};
        stats = {};
        keyspec = {};
        timeline = {};
        rng_state rng;
        rng_seed_with(rng, LIBRARY_RANDOM_SEED);
        parse_bms_text(texts[i], rng);
        lap(READ);
        sort_and_clean_objects();
        lap(CLEAN);
        select_detected_layout(files[i]);
        lap(KEYS);
        compute_statistics();
        lap(STATS);
        compact_objects();
        lap(COMPACT);
        compute_duration([](int) { return 0.0; });
        lap(DURATION);
        s = clock_type::now();
        read_chart_info(texts[i], files[i]);
        step_ms[ROW] += ms_since(s);
        s = clock_type::now();
        sha256_of(texts[i]);
        lap(SHA256);
        hash_bytes(texts[i]);
        lap(MD5);
    }
    double pipeline_sum = 0.0;
    for (int k = READ; k <= DURATION; ++k) pipeline_sum += step_ms[k];
    step_ms[ROW] -= pipeline_sum;          // read_chart_info beyond the pipeline's steps
    step_ms[MD5] -= step_ms[SHA256];       // hash_bytes is both
    std::printf("  one thread    ms per MB:");
    for (int k = 0; k < STEPS; ++k) std::printf(" %s %.2f%s", NAMES[k], step_ms[k] / mb, k + 1 < STEPS ? "," : "\n");
}

////////////////////////////////////////////////////////////////////////////////
// Scans in fresh processes

struct scan_run {
    double open_ms = 0.0;  // opening both databases, their checks included
    double ms = 0.0;
    double peak_mb = 0.0;
    scan_summary summary;
};

// Peak resident memory of this process's own address space (VmHWM): the
// rusage figure would still count the pages the parent had before the exec.
double peak_mb_of_self() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1.0;
    char line[256];
    double kb = -1.0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

// The child's side: --scan-child ROOT FD, run in a process of its own (a
// fresh exec, so its peak memory is its own and not the generator's).
int scan_child(const std::string& root, int fd) {
    scan_run r;
    const auto opened = clock_type::now();
    if (open_databases() != DB_OPENED) return 3;
    r.open_ms = ms_since(opened);
    const auto t = clock_type::now();
    r.summary = scan_library(root, {});
    r.ms = ms_since(t);
    close_databases();
    r.peak_mb = peak_mb_of_self();
    return ::write(fd, &r, sizeof r) == sizeof r ? 0 : 4;
}

scan_run scan_in_child(const std::string& root) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/proc/self/exe", "library_bench", "--scan-child", root.c_str(), fd.c_str(), nullptr);
        ::_exit(5);
    }
    ::close(fds[1]);
    scan_run r;
    if (::read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "the scanning process failed\n");
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

// Times of the rounds: all of them, the best and the worst.
struct range {
    std::vector<double> all;
    double best = 1e300, worst = 0.0;
    void add(double ms) {
        all.push_back(ms);
        best = std::min(best, ms);
        worst = std::max(worst, ms);
    }
};

// The machine's load (1, 5 and 15 minutes): other work on it slows every figure.
std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "unknown";
    double one = 0, five = 0, fifteen = 0;
    const int got = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen);
    std::fclose(f);
    if (got != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

bool report(bool ok, const char* what, double value, double limit) {
    std::printf("%s: %s (%.2f, goal <= %.2f)\n", ok ? "PASS" : "FAIL", what, value, limit);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--scan-child") return scan_child(argv[2], std::atoi(argv[3]));
    bool check = false, keep = false;
    int charts = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check") check = true;
        else if (a == "--keep") keep = true;
        else if (a == "--charts" && i + 1 < argc) charts = std::max(1, std::atoi(argv[++i]));
    }
    char tmpl[] = "/tmp/quorvelle-library-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl, root = dir + "/songs";
    setenv("QUORVELLE_DATA_DIR", (dir + "/data").c_str(), 1);

    auto t = clock_type::now();
    size_t bytes = 0;
    const std::vector<std::string> files = make_library(root, charts, bytes);
    std::printf("== %zu charts, %.1f MB, made in %.1f s under %s\n", files.size(), bytes / 1048576.0,
                ms_since(t) / 1000.0, root.c_str());

    // The floors and the full scan take turns, three rounds, so that a busy
    // machine weighs on both alike; each full scan starts from an empty
    // library.db. Best and worst of the rounds are shown.
    const unsigned threads = scan_threads(files.size());
    std::printf("  load average  %s\n", load_average().c_str());
    range hash_ms, both_ms, full_ms;
    scan_run full;
    for (int i = 0; i < 3; ++i) {
        hash_ms.add(read_and_hash(files, threads));
        both_ms.add(read_and_hash(files, threads, true));
        std::system(("rm -rf '" + dir + "/data'").c_str());
        const scan_run r = scan_in_child(root);
        full_ms.add(r.ms);
        if (i == 0 || r.ms < full.ms) full = r;
    }
    const double mb_all = bytes / 1048576.0;
    std::printf("  full scan     %8.1f ms  (best of 3, worst %.1f; %d found, %d new, %d unreadable; peak %.1f MB)\n",
                full_ms.best, full_ms.worst, full.summary.found, full.summary.added, full.summary.unreadable,
                full.peak_mb);
    std::printf("  read+SHA-256  %8.1f ms  (best of 3, worst %.1f; %u threads, %.0f MB/s)\n", hash_ms.best,
                hash_ms.worst, threads, mb_all / (hash_ms.best / 1000.0));
    std::printf("  read+SHA-256+MD5 %5.1f ms  (best of 3, worst %.1f; the same threads: the hashes alone, %.2f x"
                " the floor)\n",
                both_ms.best, both_ms.worst, both_ms.best / hash_ms.best);
    std::printf("  full scan / read+SHA-256 by round:");
    for (size_t i = 0; i < full_ms.all.size(); ++i)
        std::printf(" %.2f", full_ms.all[i] / hash_ms.all[i]);
    std::printf("\n  load average  %s\n", load_average().c_str());
    one_thread_split(files);
    size_t walked = 0;
    double walk_ms = 1e300;
    for (int i = 0; i < 5; ++i) {
        t = clock_type::now();
        walked = stat_walk(root);
        walk_ms = std::min(walk_ms, ms_since(t));
    }
    scan_run rescan = scan_in_child(root);
    for (int i = 0; i < 2; ++i) {
        const scan_run again = scan_in_child(root);
        if (again.ms < rescan.ms) rescan = again;
    }
    std::printf("  rescan        %8.1f ms  (best of 3; %d new, %d changed; peak %.1f MB; opening the databases"
                " before it %.1f ms)\n",
                rescan.ms, rescan.summary.added, rescan.summary.changed, rescan.peak_mb, rescan.open_ms);
    std::printf("  stat walk     %8.1f ms  (best of 5, %zu files)\n", walk_ms, walked);

    bool ok = true;
    ok &= report(full.summary.added == static_cast<int>(files.size()), "every chart indexed", full.summary.added,
                 static_cast<double>(files.size()));
    ok &= report(full_ms.best <= 2.0 * hash_ms.best, "full scan within 2 x read+SHA-256",
                 full_ms.best / hash_ms.best, 2.0);
    ok &= report(rescan.ms <= 2.0 * walk_ms, "rescan within 2 x the stat walk", rescan.ms / walk_ms, 2.0);
    ok &= report(std::max(full.peak_mb, rescan.peak_mb) < 200.0, "peak memory in MB",
                 std::max(full.peak_mb, rescan.peak_mb), 200.0);
    if (!keep) std::system(("rm -rf '" + dir + "'").c_str());
    std::printf(ok ? "all goals met\n" : "some goals missed\n");
    return check && !ok ? 1 : 0;
}
