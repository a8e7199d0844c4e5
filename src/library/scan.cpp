// The scan: walks a folder for chart files, compares each with the index by
// size and modification time as it is found, reads and hashes the new and
// changed ones on a pool of worker threads (each with its own chart state)
// while the walk goes on, and writes the index from the calling thread in
// transactions of many rows.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "chart/model.h"
#include "library/chart_info.h"
#include "library/databases.h"
#include "library/hash.h"
#include "library/library.h"
#include "platform/errors.h"
#include "text/strings.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// The walk

struct found_file {
    std::string path;    // relative to the root
    std::string folder;  // its folder, relative to the root
    int64_t size = 0;
    int64_t mtime_ns = 0;
};

bool is_chart_name(std::string_view name) {
    for (const char* ext : {".bms", ".bme", ".bml", ".pms", ".bmson"})
        if (strisuffix(name, ext)) return true;
    return false;
}

int64_t mtime_ns_of(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Folders are followed through symbolic links, each real folder once (by
// device and inode), so a link loop ends at the second visit. A folder that
// cannot be opened is passed over.
// Each file found is handed to on_file as soon as it is stat'ed (files keep
// their place: a deque never moves its elements), and on_folder is called
// after each folder, so that reading can start while the walk goes on.
struct walker {
    std::string root;
    std::function<void(const found_file&)> on_file;
    std::function<void()> on_folder;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::deque<found_file> files;

    void walk(const std::string& rel) {
        const std::string full = rel.empty() ? root : root + "/" + rel;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;
        std::unique_ptr<DIR, dir_closer> dir(::opendir(full.c_str()));
        if (!dir) return;
        std::vector<std::string> subfolders;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
            const bool maybe_dir = e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
            if (is_chart_name(name)) {
                struct stat cs {};
                if (::stat((root + "/" + child).c_str(), &cs) == 0 && S_ISREG(cs.st_mode)) {
                    files.push_back({child, rel, static_cast<int64_t>(cs.st_size), mtime_ns_of(cs)});
                    on_file(files.back());
                    continue;
                }
            }
            if (maybe_dir) subfolders.push_back(child);
        }
        dir.reset();  // deep trees must not hold a descriptor per level
        on_folder();
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& sub : subfolders) walk(sub);
    }
};

////////////////////////////////////////////////////////////////////////////////
// The index as it stands

constexpr char SELECT_KNOWN[] = "SELECT path, size, mtime_ns FROM charts WHERE root = ?";
constexpr char SELECT_KNOWN_UNREADABLE[] = "SELECT path, size, mtime_ns FROM unreadable WHERE root = ?";
constexpr char UPSERT_CHART[] =
    "INSERT OR REPLACE INTO charts (root, path, folder, size, mtime_ns, sha256, md5, title, subtitle, artist,"
    " subartist, genre, playlevel, difficulty, rank, total, layout, preset, notes, bpm_min, bpm_max, length_ms,"
    " stagefile, banner, backbmp, has_ln, has_mine, has_random)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char DELETE_CHART[] = "DELETE FROM charts WHERE root = ? AND path = ?";
constexpr char UPSERT_UNREADABLE[] =
    "INSERT OR REPLACE INTO unreadable (root, path, size, mtime_ns) VALUES (?, ?, ?, ?)";
constexpr char DELETE_UNREADABLE[] = "DELETE FROM unreadable WHERE root = ? AND path = ?";

struct stamp {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const stamp&) const = default;
};
using stamp_map = std::unordered_map<std::string, stamp>;

stamp_map known_files(sqlite3* db, const char* sql, const std::string& root) {
    stamp_map known;
    statement st = prepare(db, sql);
    if (!st) return known;
    bind_all(st, as_blob{root});
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        known.emplace(column_bytes(st, 0), stamp{column_int64(st, 1), column_int64(st, 2)});
    return known;
}

////////////////////////////////////////////////////////////////////////////////
// The workers

// One file to read, and what reading it gave.
struct scan_job {
    const found_file* file = nullptr;
    bool is_new = false;
    std::optional<chart_row> row;  // nothing: unreadable
};

// The walk adds jobs as it finds files; workers take them by number and hand
// finished numbers to the writer. jobs, next and walk_done are guarded by
// mutex (a deque: a job keeps its place while more are added).
struct scan_pool {
    std::deque<scan_job> jobs;
    size_t next = 0;           // the first job no worker has taken
    bool walk_done = false;    // no job will be added
    std::mutex big_file;       // held while a big chart is read, so only one is in memory at once
    std::mutex mutex;
    std::condition_variable more;      // a job was added, or the walk ended
    std::condition_variable finished;  // a job was finished
    std::vector<size_t> done;  // finished jobs the writer has not taken yet
};

void add_job(scan_pool& p, const scan_job& job) {
    {
        std::lock_guard lock(p.mutex);
        p.jobs.push_back(job);
    }
    p.more.notify_one();
}

void end_walk(scan_pool& p) {
    {
        std::lock_guard lock(p.mutex);
        p.walk_done = true;
    }
    p.more.notify_all();
}

// The next job to read and its number; nothing once the walk has ended and
// every job is taken.
scan_job* take_job(scan_pool& p, size_t& number) {
    std::unique_lock lock(p.mutex);
    p.more.wait(lock, [&] { return p.next < p.jobs.size() || p.walk_done; });
    if (p.next >= p.jobs.size()) return nullptr;
    number = p.next++;
    return &p.jobs[number];
}

constexpr unsigned MAX_SCAN_THREADS = 8;

// Charts beyond this size (real ones are far smaller; the reader takes up to
// 256 MiB) are read one at a time: a folder of huge files must not hold a
// huge file and its objects on every thread at once.
constexpr int64_t BIG_CHART_BYTES = int64_t{16} << 20;

std::optional<chart_row> read_one(const std::string& root, const found_file& f) {
    const std::optional<std::string> bytes = read_file_bytes(root + "/" + f.path, MAX_LIBRARY_CHART_BYTES);
    if (!bytes) return std::nullopt;
    std::optional<chart_row> row = read_chart_info(*bytes, f.path);
    if (!row) return std::nullopt;
    file_hashes h = hash_bytes(*bytes);
    row->sha256 = std::move(h.sha256);
    row->md5 = std::move(h.md5);
    return row;
}

void run_jobs(scan_pool& p, const std::string& root) {
    size_t i = 0;
    while (scan_job* taken = take_job(p, i)) {
        scan_job& job = *taken;
        try {
            std::unique_lock<std::mutex> one_big;
            if (job.file->size > BIG_CHART_BYTES) one_big = std::unique_lock(p.big_file);
            job.row = read_one(root, *job.file);
        } catch (const std::exception&) {
            job.row.reset();  // out of memory on one file: that file is unreadable
        }
        std::lock_guard lock(p.mutex);
        p.done.push_back(i);
        p.finished.notify_one();
    }
    chart = {};  // this thread's chart goes with it; keep no memory meanwhile
}

////////////////////////////////////////////////////////////////////////////////
// The writer

// Rows per transaction: few enough commits to be fast, and a killed scan
// loses at most one batch.
constexpr int ROWS_PER_TRANSACTION = 500;

struct writer {
    sqlite3* db;
    const std::string& root;
    statement upsert = prepare(db, UPSERT_CHART);
    statement erase = prepare(db, DELETE_CHART);
    statement upsert_bad = prepare(db, UPSERT_UNREADABLE);
    statement erase_bad = prepare(db, DELETE_UNREADABLE);
    int pending = 0;
    bool open = false;
    bool failed = false;  // a write failed: warned once

    void check(int rc) {
        if (rc == SQLITE_DONE || rc == SQLITE_OK || failed) return;
        failed = true;
        warn("Couldn't write the song library %s: %s", library_db.library_path.c_str(), sqlite3_errmsg(db));
    }

    void count_row() {
        if (!open) {
            check(exec(db, "BEGIN IMMEDIATE"));
            open = true;
        }
        if (++pending >= ROWS_PER_TRANSACTION) commit();
    }
    void commit() {
        if (open) check(exec(db, "COMMIT"));
        open = false;
        pending = 0;
    }

    void write_chart(const found_file& f, const chart_row& r) {
        count_row();
        bind_all(upsert, as_blob{root}, as_blob{f.path}, as_blob{f.folder}, f.size, f.mtime_ns, r.sha256, r.md5,
                 r.title, r.subtitle, r.artist, r.subartist, r.genre, r.playlevel, r.difficulty, r.rank, r.total,
                 r.layout, r.preset, r.notes, r.bpm_min, r.bpm_max, r.length_ms, as_blob{r.stagefile},
                 as_blob{r.banner}, as_blob{r.backbmp}, r.has_ln, r.has_mine, r.has_random);
        check(step_done(upsert));
        bind_all(erase_bad, as_blob{root}, as_blob{f.path});
        check(step_done(erase_bad));
    }
    void write_unreadable(const found_file& f) {
        count_row();
        bind_all(upsert_bad, as_blob{root}, as_blob{f.path}, f.size, f.mtime_ns);
        check(step_done(upsert_bad));
        bind_all(erase, as_blob{root}, as_blob{f.path});
        check(step_done(erase));
    }
    void remove(const std::string& path) {
        count_row();
        bind_all(erase, as_blob{root}, as_blob{path});
        check(step_done(erase));
        bind_all(erase_bad, as_blob{root}, as_blob{path});
        check(step_done(erase_bad));
    }
};

// Writes the finished jobs the workers have handed over: with wait, waits
// for at least one; without, takes only those there are. Shows progress
// when it wrote any.
void write_finished(scan_pool& p, writer& w, scan_summary& s, scan_progress& shown, bool wait,
                    const scan_progress_fn& progress) {
    std::vector<size_t> taken;
    {
        std::unique_lock lock(p.mutex);
        if (wait) p.finished.wait(lock, [&] { return !p.done.empty(); });
        taken.swap(p.done);
    }
    if (taken.empty()) return;
    for (size_t i : taken) {
        const scan_job& job = p.jobs[i];
        if (job.row) {
            w.write_chart(*job.file, *job.row);
            ++(job.is_new ? s.added : s.changed);
        } else {
            w.write_unreadable(*job.file);
            ++s.unreadable;
        }
        ++shown.count;
        shown.folder = job.file->folder;
    }
    shown.total = p.jobs.size();
    if (progress) progress(shown);
}

std::string absolute_root(const std::string& root) {
    char* real = ::realpath(root.c_str(), nullptr);
    if (!real) return root;
    std::string r(real);
    std::free(real);
    return r;
}

}  // namespace

unsigned scan_threads(size_t jobs) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>({cores, MAX_SCAN_THREADS, jobs}));
}

scan_summary scan_library(const std::string& root_arg, const scan_progress_fn& progress) {
    scan_summary s;
    sqlite3* db = library_db.library.get();
    if (!db) return s;
    const std::string root = absolute_root(root_arg);

    stamp_map known = known_files(db, SELECT_KNOWN, root);
    stamp_map known_bad = known_files(db, SELECT_KNOWN_UNREADABLE, root);
    scan_pool pool;
    writer w{db, root};
    scan_progress shown;
    std::vector<std::jthread> workers;
    // Ends the walk for the workers however the walk ends, before they are joined.
    struct walk_ender {
        scan_pool& p;
        ~walk_ender() { end_walk(p); }
    } ender{pool};
    // Each file is compared with the index as the walk finds it; one that
    // must be read becomes a job at once, and a worker is started for it
    // while there are fewer than the scan's threads. Between folders the
    // walking thread writes what the workers have finished.
    auto on_file = [&](const found_file& f) {
        const stamp now{f.size, f.mtime_ns};
        const auto k = known.find(f.path);
        const auto b = known_bad.find(f.path);
        const bool was_good = k != known.end(), was_bad = b != known_bad.end();
        const bool same_good = was_good && k->second == now, same_bad = was_bad && b->second == now;
        if (was_good) known.erase(k);
        if (was_bad) known_bad.erase(b);
        if (same_good) return;
        if (same_bad) {
            ++s.unreadable;  // unchanged, and still not a chart
            return;
        }
        add_job(pool, {&f, !was_good, std::nullopt});
        if (workers.size() < scan_threads(pool.jobs.size()))
            workers.emplace_back([&pool, &root] { run_jobs(pool, root); });
    };
    auto on_folder = [&] { write_finished(pool, w, s, shown, false, progress); };
    walker walk{root, on_file, on_folder, {}, {}};
    walk.walk("");
    end_walk(pool);  // the workers may finish
    s.found = static_cast<int>(walk.files.size());

    for (const auto& [path, unused] : known) {
        w.remove(path);
        ++s.removed;
    }
    for (const auto& [path, unused] : known_bad) w.remove(path);

    while (shown.count < pool.jobs.size()) write_finished(pool, w, s, shown, true, progress);
    workers.clear();
    w.commit();
    return s;
}

std::optional<chart_row> reindex_chart(const std::string& root, const std::string& path) {
    sqlite3* db = library_db.library.get();
    if (!db) return std::nullopt;
    struct stat st {};
    if (::stat((root + "/" + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const size_t slash = path.find_last_of('/');
    const found_file f{path, slash == std::string::npos ? "" : path.substr(0, slash),
                       static_cast<int64_t>(st.st_size), mtime_ns_of(st)};
    std::optional<chart_row> row = read_one(root, f);
    writer w{db, root};
    if (row) w.write_chart(f, *row);
    else w.write_unreadable(f);
    w.commit();
    if (!row) return std::nullopt;
    row->root = root;
    row->path = f.path;
    row->folder = f.folder;
    row->size = f.size;
    row->mtime_ns = f.mtime_ns;
    return row;
}

std::string format_scan_summary(const scan_summary& s) {
    return format("%d chart%s found, %d new, %d changed, %d removed, %d unreadable\n", s.found,
                  s.found == 1 ? "" : "s", s.added, s.changed, s.removed, s.unreadable);
}
