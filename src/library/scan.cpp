// The scan: walks a folder for chart files, compares each with the index by
// size and modification time as it is found, reads and hashes the new and
// changed ones on a pool of worker threads (each with its own chart state)
// while the walk goes on, and writes the index from the calling thread in
// transactions of many rows. Only regular files whose real path lies inside
// the folder scanned are indexed; a failed write or a stop request ends the
// scan with what was committed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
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

bool has_prefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whether an absolute real path is one of the kernel's own trees, which hold
// no charts and whose files are other processes' state, devices or endless.
bool is_system_tree(std::string_view real) {
    for (std::string_view top : {"/proc", "/sys", "/dev"})
        if (real == top || has_prefix(real, std::string(top) + "/")) return true;
    return false;
}

// The real path of a file or folder, links resolved; "" when it has none.
std::string real_path_of(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string r(real);
    std::free(real);
    return r;
}

// The walk stays inside the library: every folder it enters and every file it
// takes has its real path inside the root (a link from one place of the
// library to another is followed; one that leads out is passed over), and
// never in /proc, /sys or /dev, whatever the root. Only a real path of a
// link is looked up: an entry the folder lists as a file or a folder lies
// where its folder does.
// Folders are followed through symbolic links, each real folder once (by
// device and inode), so a link loop ends at the second visit. A folder that
// cannot be opened is passed over.
// Each file found is handed to on_file as soon as it is stat'ed (files keep
// their place: a deque never moves its elements), and on_folder is called
// after each folder, so that reading can start while the walk goes on. The
// walk ends early when stop says so.
struct walker {
    std::string root;  // a real path
    std::function<void(const found_file&)> on_file;
    std::function<void()> on_folder;
    std::function<bool()> stop;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::deque<found_file> files;
    bool stopped = false;  // the walk did not see every folder

    bool inside(std::string_view real) const {
        if (real.empty() || is_system_tree(real)) return false;
        if (real == root) return true;
        return has_prefix(real, root.back() == '/' ? root : root + "/");
    }

    // What a directory entry is, as the walk may use it: a regular file, a
    // folder (with its real path in real), or nothing (outside the library,
    // a device, a FIFO, gone). folder_real is the real path of its folder.
    enum entry_kind { ENTRY_NONE, ENTRY_FILE, ENTRY_FOLDER };
    entry_kind kind_of(const std::string& full, const std::string& folder_real, std::string_view name,
                       unsigned char d_type, struct stat& st, std::string& real) const {
        if (d_type != DT_REG && d_type != DT_DIR && d_type != DT_LNK && d_type != DT_UNKNOWN) return ENTRY_NONE;
        if (::lstat(full.c_str(), &st) != 0) return ENTRY_NONE;
        if (S_ISLNK(st.st_mode)) {
            real = real_path_of(full);
            if (!inside(real) || ::stat(full.c_str(), &st) != 0) return ENTRY_NONE;
        } else {
            real = (folder_real == "/" ? "" : folder_real) + "/" + std::string(name);
        }
        if (S_ISREG(st.st_mode)) return ENTRY_FILE;
        return S_ISDIR(st.st_mode) && inside(real) ? ENTRY_FOLDER : ENTRY_NONE;
    }

    // Walks the folder rel (under root) whose real path is real.
    void walk(const std::string& rel, const std::string& real) {
        if (!inside(real)) return;
        const std::string full = rel.empty() ? root : root + "/" + rel;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;
        std::unique_ptr<DIR, dir_closer> dir(::opendir(full.c_str()));
        if (!dir) return;
        std::vector<std::pair<std::string, std::string>> subfolders;  // relative and real paths
        while (const dirent* e = ::readdir(dir.get())) {
            if (stop()) {
                stopped = true;
                return;
            }
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
            const bool chart_name = is_chart_name(name);
            if (!chart_name && e->d_type == DT_REG) continue;
            struct stat cs {};
            std::string child_real;
            const entry_kind kind = kind_of(root + "/" + child, real, name, e->d_type, cs, child_real);
            if (kind == ENTRY_FILE && chart_name) {
                files.push_back({child, rel, static_cast<int64_t>(cs.st_size), mtime_ns_of(cs)});
                on_file(files.back());
            } else if (kind == ENTRY_FOLDER) {
                subfolders.emplace_back(child, std::move(child_real));
            }
        }
        dir.reset();  // deep trees must not hold a descriptor per level
        on_folder();
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& [sub, sub_real] : subfolders) {
            walk(sub, sub_real);
            if (stopped) return;
        }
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
    bool out_of_memory = false;    // memory ran out while reading: read again alone at the end
};

// The walk adds jobs as it finds files; workers take them by number and hand
// finished numbers to the writer. jobs, next, walk_done and stopping are
// guarded by mutex (a deque: a job keeps its place while more are added).
struct scan_pool {
    std::deque<scan_job> jobs;
    size_t next = 0;           // the first job no worker has taken
    bool walk_done = false;    // no job will be added
    bool stopping = false;     // no job is to be taken any more
    std::mutex big_file;       // held while a big chart is read, so only one is in memory at once
    std::mutex mutex;
    std::condition_variable more;      // a job was added, or the walk ended
    std::condition_variable finished;  // a job was finished
    std::vector<size_t> done;  // finished jobs the writer has not taken yet; room for all jobs
};

// done has room for every job from here, so that a worker handing one over
// never allocates: memory may have run out on it (an exception there would
// end the process, and a job lost would leave the writer waiting).
void add_job(scan_pool& p, const scan_job& job) {
    {
        std::lock_guard lock(p.mutex);
        p.jobs.push_back(job);
        if (p.done.capacity() < p.jobs.size()) p.done.reserve(2 * p.jobs.size());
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

// Workers finish the job in hand and take no other.
void stop_jobs(scan_pool& p) {
    {
        std::lock_guard lock(p.mutex);
        p.stopping = true;
    }
    p.more.notify_all();
}

// The next job to read and its number; nothing once the walk has ended and
// every job is taken, or once the scan stops. Without wait, nothing also
// when no job is waiting now.
scan_job* take_job(scan_pool& p, size_t& number, bool wait) {
    std::unique_lock lock(p.mutex);
    if (wait) p.more.wait(lock, [&] { return p.next < p.jobs.size() || p.walk_done || p.stopping; });
    if (p.stopping || p.next >= p.jobs.size()) return nullptr;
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

// Reads one job and hands it to the writer. A chart that cannot be read for
// any reason, memory included, is an unreadable file, never the end of the
// process: this may be a worker thread.
void read_job(scan_pool& p, const std::string& root, scan_job& job) {
    job.out_of_memory = false;
    try {
        memory_errors_throw on_this_thread;
        std::unique_lock<std::mutex> one_big;
        if (job.file->size > BIG_CHART_BYTES) one_big = std::unique_lock(p.big_file);
        job.row = read_one(root, *job.file);
    } catch (const std::bad_alloc&) {
        job.row.reset();
        job.out_of_memory = true;
    } catch (const std::exception&) {
        job.row.reset();
    }
}

void run_job(scan_pool& p, const std::string& root, scan_job& job, size_t number) {
    read_job(p, root, job);
    std::lock_guard lock(p.mutex);
    p.done.push_back(number);
    p.finished.notify_one();
}

void run_jobs(scan_pool& p, const std::string& root) {
    size_t i = 0;
    while (scan_job* job = take_job(p, i, true)) run_job(p, root, *job, i);
    chart = {};  // this thread's chart goes with it; keep no memory meanwhile
}

////////////////////////////////////////////////////////////////////////////////
// The writer

// Rows per transaction: few enough commits to be fast, and a killed scan
// loses at most one batch.
constexpr int ROWS_PER_TRANSACTION = 500;

// The counts of a summary that are of rows written go into the summary only
// once their transaction is committed, so it never claims what was not stored.
// The first failure ends the writing: the transaction in hand is rolled back,
// error names it, and the scan stops.
struct writer {
    sqlite3* db;
    const std::string& root;
    scan_summary& summary;
    statement upsert = prepare(db, UPSERT_CHART);  // prepared after db, as declared
    statement erase = prepare(db, DELETE_CHART);
    statement upsert_bad = prepare(db, UPSERT_UNREADABLE);
    statement erase_bad = prepare(db, DELETE_UNREADABLE);
    scan_summary pending;  // counts of the open transaction
    int pending_rows = 0;
    bool open = false;

    writer(sqlite3* d, const std::string& r, scan_summary& s) : db(d), root(r), summary(s) {}
    ~writer() {
        if (open) exec(db, "ROLLBACK");  // left by an exception: the connection must not stay in a transaction
    }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    bool failed() const { return !summary.error.empty(); }

    void fail(const char* why) {
        if (failed()) return;
        summary.error = format("Couldn't write the song library %s: %s", library_db.library_path.c_str(), why);
    }
    void check(int rc) {
        if (rc != SQLITE_DONE && rc != SQLITE_OK) fail(sqlite3_errmsg(db));
    }

    // Whether a row may be written: a transaction is open, and nothing failed.
    bool begin_row() {
        if (failed()) return false;
        if (!open) {
            if (!upsert || !erase || !upsert_bad || !erase_bad) {
                fail(sqlite3_errmsg(db));
                return false;
            }
            const int rc = exec(db, "BEGIN IMMEDIATE");
            if (rc != SQLITE_OK) {
                fail(sqlite3_errmsg(db));
                return false;
            }
            open = true;
        }
        return true;
    }
    void end_row() {
        if (++pending_rows >= ROWS_PER_TRANSACTION) commit();
    }
    void commit() {
        if (!open) return;
        if (!failed()) check(exec(db, "COMMIT"));
        if (failed()) {
            exec(db, "ROLLBACK");  // SQLite may have rolled back already; this only makes sure
        } else {
            summary.added += pending.added;
            summary.changed += pending.changed;
            summary.removed += pending.removed;
            summary.unreadable += pending.unreadable;
        }
        pending = {};
        pending_rows = 0;
        open = false;
    }

    void write_chart(const found_file& f, const chart_row& r, bool is_new) {
        if (!begin_row()) return;
        bind_all(upsert, as_blob{root}, as_blob{f.path}, as_blob{f.folder}, f.size, f.mtime_ns, r.sha256, r.md5,
                 r.title, r.subtitle, r.artist, r.subartist, r.genre, r.playlevel, r.difficulty, r.rank, r.total,
                 r.layout, r.preset, r.notes, r.bpm_min, r.bpm_max, r.length_ms, as_blob{r.stagefile},
                 as_blob{r.banner}, as_blob{r.backbmp}, r.has_ln, r.has_mine, r.has_random);
        check(step_done(upsert));
        bind_all(erase_bad, as_blob{root}, as_blob{f.path});
        check(step_done(erase_bad));
        ++(is_new ? pending.added : pending.changed);
        end_row();
    }
    void write_unreadable(const found_file& f) {
        if (!begin_row()) return;
        bind_all(upsert_bad, as_blob{root}, as_blob{f.path}, f.size, f.mtime_ns);
        check(step_done(upsert_bad));
        bind_all(erase, as_blob{root}, as_blob{f.path});
        check(step_done(erase));
        ++pending.unreadable;
        end_row();
    }
    void remove(const std::string& path, bool counted) {
        if (!begin_row()) return;
        bind_all(erase, as_blob{root}, as_blob{path});
        check(step_done(erase));
        bind_all(erase_bad, as_blob{root}, as_blob{path});
        check(step_done(erase_bad));
        if (counted) ++pending.removed;
        end_row();
    }
};

// How long the writer waits for a worker before it looks at the stop request again.
constexpr auto STOP_POLL = std::chrono::milliseconds(20);

// Writes the finished jobs the workers have handed over: with wait, waits
// a moment for at least one; without, takes only those there are. Shows
// progress when it wrote any. A chart memory ran out for is put in retry
// instead: memory may have run out for another chart read at the same time.
void write_finished(scan_pool& p, writer& w, scan_progress& shown, bool wait, const scan_progress_fn& progress,
                    std::vector<size_t>& retry) {
    std::vector<size_t> taken;
    {
        std::unique_lock lock(p.mutex);
        if (wait) p.finished.wait_for(lock, STOP_POLL, [&] { return !p.done.empty(); });
        taken.assign(p.done.begin(), p.done.end());  // done keeps its room
        p.done.clear();
        shown.total = p.jobs.size();
    }
    if (taken.empty()) return;
    for (size_t i : taken) {
        const scan_job& job = p.jobs[i];
        if (job.out_of_memory) retry.push_back(i);
        else if (job.row) w.write_chart(*job.file, *job.row, job.is_new);
        else w.write_unreadable(*job.file);
        ++shown.count;
        shown.folder = job.file->folder;
    }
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

namespace {

// While the scan waits for another process's lock on library.db, a stop
// request ends the wait: the busy timeout, with the stop looked at between
// its naps. The usual timeout comes back with the scan's end.
struct stoppable_busy_wait {
    sqlite3* db;
    const std::atomic<bool>* stop;
    static constexpr int NAP_MS = 10;

    stoppable_busy_wait(sqlite3* d, const std::atomic<bool>* s) : db(d), stop(s) {
        if (stop) sqlite3_busy_handler(db, &stoppable_busy_wait::busy, this);
    }
    ~stoppable_busy_wait() {
        if (stop) sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    }
    stoppable_busy_wait(const stoppable_busy_wait&) = delete;
    stoppable_busy_wait& operator=(const stoppable_busy_wait&) = delete;

    static int busy(void* self, int tries) {
        const auto& w = *static_cast<const stoppable_busy_wait*>(self);
        if (w.stop->load(std::memory_order_relaxed) || tries * NAP_MS >= BUSY_TIMEOUT_MS) return 0;
        sqlite3_sleep(NAP_MS);
        return 1;
    }
};

void scan_into(scan_summary& s, const std::string& root, const scan_progress_fn& progress,
               const std::atomic<bool>* stop) {
    sqlite3* db = library_db.library.get();
    const stoppable_busy_wait busy_wait(db, stop);

    stamp_map known = known_files(db, SELECT_KNOWN, root);
    stamp_map known_bad = known_files(db, SELECT_KNOWN_UNREADABLE, root);
    scan_pool pool;
    writer w{db, root, s};
    scan_progress shown;
    auto stop_requested = [&] { return w.failed() || (stop && stop->load(std::memory_order_relaxed)); };
    std::vector<std::jthread> workers;
    bool no_more_threads = false;  // a thread could not be started: the scan goes on with those it has
    auto start_worker = [&] {
        try {
            workers.emplace_back([&pool, &root] { run_jobs(pool, root); });
        } catch (const std::system_error&) {
            no_more_threads = true;
        }
    };
    // Each file is compared with the index as the walk finds it; one that
    // must be read becomes a job at once, and a worker is started for it
    // while there are fewer than the scan's threads. Without any worker the
    // walking thread reads it itself. Between folders the walking thread
    // writes what the workers have finished.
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
        if (!no_more_threads && workers.size() < scan_threads(pool.jobs.size())) start_worker();
        size_t i = 0;
        if (workers.empty())
            if (scan_job* job = take_job(pool, i, false)) run_job(pool, root, *job, i);
    };
    std::vector<size_t> retry;
    auto on_folder = [&] { write_finished(pool, w, shown, false, progress, retry); };
    walker walk{root, on_file, on_folder, stop_requested, {}, {}};
    // Jobs point into the walk's files: however the scan ends, the workers
    // are stopped and joined before those go.
    struct workers_joiner {
        scan_pool& p;
        std::vector<std::jthread>& threads;
        ~workers_joiner() {
            end_walk(p);
            stop_jobs(p);
            threads.clear();
        }
    } joiner{pool, workers};
    walk.walk("", root);
    end_walk(pool);  // the workers may finish
    s.found = static_cast<int>(walk.files.size());

    // What the walk did not meet is gone, when the walk met everything.
    if (!walk.stopped) {
        for (const auto& [path, unused] : known) w.remove(path, true);
        for (const auto& [path, unused] : known_bad) w.remove(path, false);
    }

    while (shown.count < pool.jobs.size() && !stop_requested())
        write_finished(pool, w, shown, true, progress, retry);
    stop_jobs(pool);
    workers.clear();  // each finishes the chart in hand
    write_finished(pool, w, shown, false, progress, retry);
    // Charts memory ran out for are read again one by one, with no other
    // chart in memory: what fails then is unreadable for its own size.
    for (size_t i : retry) {
        if (stop_requested()) break;
        scan_job& job = pool.jobs[i];
        read_job(pool, root, job);
        if (job.row) w.write_chart(*job.file, *job.row, job.is_new);
        else w.write_unreadable(*job.file);
    }
    w.commit();
    s.stopped = walk.stopped || shown.count < pool.jobs.size() || (stop && stop->load());
}

}  // namespace

scan_summary scan_library(const std::string& root_arg, const scan_progress_fn& progress,
                          const std::atomic<bool>* stop) {
    scan_summary s;
    if (!library_db.library) return s;
    // The scan may run on a thread of its own (the song select's): memory
    // running out in the walk or the writer ends the scan, not the process.
    try {
        scan_into(s, absolute_root(root_arg), progress, stop);
    } catch (const std::exception& e) {
        s.stopped = true;
        if (s.error.empty()) s.error = format("Couldn't scan %s: %s", root_arg.c_str(), e.what());
    }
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
    std::optional<chart_row> row;
    try {
        memory_errors_throw chart_not_process;  // a chart too big for memory is an unreadable chart here too
        row = read_one(root, f);
    } catch (const std::exception&) {
        row.reset();
    }
    scan_summary written;
    writer w{db, root, written};
    if (row) w.write_chart(f, *row, false);
    else w.write_unreadable(f);
    w.commit();
    if (!written.error.empty()) warn("%s", written.error.c_str());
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
