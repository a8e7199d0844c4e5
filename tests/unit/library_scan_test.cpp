// The scan when things go wrong: writes that fail (a lock held by another
// process, a database that cannot grow), a stop asked for mid-way, links
// that lead out of the library or into the kernel's trees, and a reader out
// of memory on a worker thread. Each summary must count exactly the rows the
// index holds afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "chart/model.h"
#include "library/databases.h"
#include "library/library.h"
#include "scratch_dir.h"

namespace {

struct scan_fixture : testing::Test {
    scratch_dir scratch{"scan"};
    std::string dir = scratch.str(), data, root;
    void SetUp() override {
        data = dir + "/data";
        root = dir + "/songs";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        setenv("QUORVELLE_DATA_DIR", data.c_str(), 1);
        ASSERT_EQ(open_databases(), DB_OPENED);
    }
    void TearDown() override {
        close_databases();
    }
    void put(const std::string& rel, const std::string& bytes) {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    // n small charts, each of its own title, in folders of 50.
    void put_charts(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string folder = "f" + std::to_string(i / 50);
            if (i % 50 == 0) ::mkdir((root + "/" + folder).c_str(), 0755);
            put(folder + "/c" + std::to_string(i) + ".bms",
                "#TITLE " + std::to_string(i) + "\n#BPM 120\n#00111:01\n");
        }
    }
    int64_t count(const char* sql) {
        std::string error;
        return query_int(library_db.library.get(), sql, error).value_or(-1);
    }
    int64_t rows() { return count("SELECT count(*) FROM charts"); }
};

TEST_F(scan_fixture, ALockHeldElsewhereFailsTheScanNamingTheFileAndCountsNothing) {
    put_charts(3);
    db_open other = open_db(data + "/library.db", SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.db);
    ASSERT_EQ(exec(other.db.get(), "BEGIN IMMEDIATE"), SQLITE_OK);
    sqlite3_busy_timeout(library_db.library.get(), 50);  // the test need not wait the full timeout

    scan_summary s = scan_library(root, {});
    EXPECT_NE(s.error.find(data + "/library.db"), std::string::npos) << s.error;
    EXPECT_NE(s.error.find("locked"), std::string::npos) << s.error;
    EXPECT_EQ(s.added + s.changed + s.unreadable, 0);
    EXPECT_EQ(format_scan_summary(s), "3 charts found, 0 new, 0 changed, 0 removed, 0 unreadable\n");

    ASSERT_EQ(exec(other.db.get(), "COMMIT"), SQLITE_OK);
    EXPECT_EQ(rows(), 0);
    s = scan_library(root, {});
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.added, 3);
    EXPECT_EQ(rows(), 3);
}

// A stop asked for while the scan waits for that lock ends the wait.
TEST_F(scan_fixture, AStopEndsTheWaitForALock) {
    put_charts(3);
    db_open other = open_db(data + "/library.db", SQLITE_OPEN_READWRITE);
    ASSERT_EQ(exec(other.db.get(), "BEGIN IMMEDIATE"), SQLITE_OK);
    std::atomic<bool> stop{false};
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const scan_summary s = scan_library(root, {}, &stop);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(BUSY_TIMEOUT_MS / 2)) << "the stop did not end the wait";
    EXPECT_EQ(s.added, 0);
    EXPECT_TRUE(s.stopped);
    exec(other.db.get(), "COMMIT");
}

// A database that cannot grow (as on a full disk): the transactions
// committed before it filled are counted, the one that failed is not.
TEST_F(scan_fixture, AFullDatabaseCountsOnlyTheRowsCommitted) {
    put_charts(1600);
    const int64_t pages = count("PRAGMA page_count");
    ASSERT_GT(pages, 0);
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages + 80);
    ASSERT_GE(count(limit.c_str()), 0);

    const scan_summary s = scan_library(root, {});
    EXPECT_NE(s.error.find("Couldn't write the song library " + data + "/library.db"), std::string::npos) << s.error;
    EXPECT_TRUE(s.stopped);
    EXPECT_GT(s.added, 0) << "the first transactions fit";
    EXPECT_LT(s.added, 1600);
    EXPECT_EQ(s.added, rows());
}

TEST_F(scan_fixture, AStopKeepsTheRowsWrittenAndRemovesNothingUnseen) {
    put_charts(1500);
    std::atomic<bool> stop{false};
    scan_summary s = scan_library(
        root, [&](const scan_progress& p) { stop = stop || p.count >= 600; }, &stop);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.error, "");
    EXPECT_GE(s.added, 500);
    EXPECT_LT(s.added, 1500);
    EXPECT_EQ(s.added, rows());

    const int64_t first = rows();
    stop = false;
    s = scan_library(root, {}, &stop);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(s.added, 1500 - first);
    EXPECT_EQ(rows(), 1500);

    // A stopped rescan has not seen every file: none of the rest is removed.
    std::system(("touch '" + root + "'/f*/*.bms").c_str());
    stop = false;
    s = scan_library(
        root, [&](const scan_progress& p) { stop = stop || p.count >= 100; }, &stop);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.removed, 0);
    EXPECT_EQ(rows(), 1500);
    stop = true;  // asked before it starts: nothing is read
    s = scan_library(root, {}, &stop);
    EXPECT_EQ(s.added + s.changed + s.removed, 0);
    EXPECT_EQ(rows(), 1500);
}

// The library is the folder given: links from one place of it to another
// are followed, links out of it (to a folder, to /etc/passwd, to devices and
// the kernel's trees) are not, and nothing there is read, not even to find
// it unreadable. A FIFO named like a chart is not a chart either.
TEST_F(scan_fixture, LinksLeadingOutOfTheLibraryAreNotFollowed) {
    const std::string outside = dir + "/outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    std::ofstream(outside + "/o.bms") << "#TITLE Outside\n#00111:01\n";
    ASSERT_EQ(::mkdir((root + "/in").c_str(), 0755), 0);
    put("in/a.bms", "#TITLE Inside\n#00111:01\n");
    const struct {
        const char* name;
        std::string target;
    } links[] = {
        {"out", outside},           {"out-relative", "../outside"}, {"o.bms", outside + "/o.bms"},
        {"passwd.bms", "/etc/passwd"}, {"stdin.bml", "/dev/stdin"},   {"zero.bme", "/dev/zero"},
        {"proc", "/proc"},          {"sys", "/sys"},                {"dev", "/dev"},
        {"self.bms", "/proc/self/cmdline"},
        {"alias", "in"},            {"linked.bms", "in/a.bms"},     {"in/up", ".."},
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (root + "/" + l.name).c_str()), 0) << l.name;
    ASSERT_EQ(::mkfifo((root + "/fifo.bms").c_str(), 0644), 0);

    // The root reached through a link of its own is the same library.
    const std::string root_link = dir + "/songs-link";
    ASSERT_EQ(::symlink(root.c_str(), root_link.c_str()), 0);
    const scan_summary s = scan_library(root_link, {});
    EXPECT_EQ(s.found, 2);
    EXPECT_EQ(s.added, 2);
    EXPECT_EQ(s.unreadable, 0);
    EXPECT_EQ(count("SELECT count(*) FROM unreadable"), 0) << "nothing outside was read";
    std::string paths;
    for (const chart_row& r : list_charts()) {
        EXPECT_EQ(r.root, root);
        paths += r.path + " ";
    }
    EXPECT_EQ(paths, "alias/a.bms linked.bms ");
    // Given as the root itself, the kernel's trees are not entered either.
    for (const char* system : {"/proc", "/sys", "/dev"}) EXPECT_EQ(scan_library(system, {}).found, 0) << system;
}

// The reader's memory error ends play, but on a thread that reads charts for
// the library it is that chart's failure: it comes back as an exception.
TEST(memory_errors, ThrowOnAThreadThatAsksAndEndThePlayOtherwise) {
    bool thrown = false;
    std::thread([&] {
        memory_errors_throw outer;
        {
            memory_errors_throw inner;
        }  // the outer one still holds
        try {
            xv<int> v;
            xv_do_resize(v.capacity, v.items, 2147450881);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
    }).join();
    EXPECT_TRUE(thrown);
    EXPECT_EXIT(die_memory_error(), testing::ExitedWithCode(1), "memory error");
}

}  // namespace
