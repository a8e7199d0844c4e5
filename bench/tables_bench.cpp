// Difficulty tables at their usual size, in one run against a library of
// 10,000 charts (library.db written directly, 3,000 of them played):
// 1. `quorvelle --add-table` of a 5,000-entry table (a page, its header and
//    data in two files) from a server on 127.0.0.1 in this process, beside a
//    bare fetch of the same three files (goal: the add under 1 s);
// 2. opening the table's levels in the song select: tables.db read, every
//    entry matched to the library, each level's lamp summary counted and the
//    levels' screen drawn, beside building the library's own list (goal:
//    under 50 ms).
// With --check the exit status is 1 when a goal is missed.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>

#include "../tests/unit/table_server.h"
#include "generator.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "library/databases.h"
#include "library/library.h"
#include "library/sqlite.h"
#include "screens/select_list.h"
#include "screens/select_tables.h"
#include "config/settings.h"
#include "tables/fetch.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int CHARTS = 10000, ENTRIES = 5000, LEVELS = 25, ROUNDS = 5;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string hex(uint64_t a, uint64_t b, size_t digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return std::string(text).substr(0, digits);
}

std::string sha_of(int i) { return hex(i, 0x5a5a, 32) + hex(i, 0xa5a5, 32); }
std::string md5_of(int i) { return hex(i, 0x3c3c, 32); }

constexpr char INSERT_CHART[] =
    "INSERT INTO charts (root, path, folder, size, mtime_ns, sha256, md5, title, subtitle, artist, subartist,"
    " genre, playlevel, difficulty, rank, total, layout, preset, notes, bpm_min, bpm_max, length_ms,"
    " stagefile, banner, backbmp, has_ln, has_mine, has_random)"
    " VALUES (?, ?, ?, 0, 0, ?, ?, ?, '', 'Bench', '', '', 12, 4, 2, 300.0, '7KEY', '7', 500,"
    " 150.0, 150.0, 120000, '', '', '', 0, 0, 0)";

// library.db made by the program and filled here in one transaction (a scan
// of 10,000 files is not what is measured); 3,000 plays recorded by the
// program's own record_play, cleared or failed, some of them full combos.
void fill_library(const fs::path& data, generator& g) {
    open_databases();
    close_databases();
    {
        db_open lib = open_db((data / "library.db").string(), SQLITE_OPEN_READWRITE);
        exec(lib.db.get(), "BEGIN");
        statement chart = prepare(lib.db.get(), INSERT_CHART);
        for (int i = 0; i < CHARTS; ++i) {
            const std::string folder = "song" + std::to_string(i / 3);
            bind_all(chart, as_blob{"/bench"}, as_blob{folder + "/" + std::to_string(i) + ".bme"}, as_blob{folder},
                     sha_of(i), md5_of(i), "Song " + std::to_string(i));
            step_done(chart);
        }
        exec(lib.db.get(), "COMMIT");
    }
    open_databases();
    exec(library_db.scores.get(), "BEGIN");  // one transaction, not 3,000 synchronous writes
    for (int i = 0; i < CHARTS; ++i) {
        if (i % 10 >= 3) continue;
        play_record r;
        r.sha256 = sha_of(i);
        r.played_at = 1700000000 + i;
        r.keyspec = "bench";
        r.notes = 500;
        r.miss = g.chance(30) ? 0 : 1 + g.below(20);
        r.cool = r.notes - r.miss;
        r.maxcombo = r.miss ? r.cool / 2 : r.notes;
        r.ex_score = 2 * r.cool;
        r.bp = r.miss;
        r.cleared = g.chance(70);
        r.gauge = r.cleared ? 400 : 100;
        record_play(r);
    }
    exec(library_db.scores.get(), "COMMIT");
    close_databases();
}

// 5,000 entries over 25 levels: most by SHA-256, some by MD5 alone, a tenth
// the library lacks.
std::string table_data(generator& g, int first, int count) {
    std::string json = "[";
    for (int i = first; i < first + count; ++i) {
        const int chart = g.below(CHARTS);
        const int kind = g.below(10);
        std::string e = "{\"level\":\"" + std::to_string(1 + i % LEVELS) + "\",\"title\":\"Entry " +
                        std::to_string(i) + "\",\"artist\":\"Someone\",\"url\":\"https://example.org/" +
                        std::to_string(i) + "\",";
        if (kind == 0) e += "\"md5\":\"" + hex(0xdead0000u + i, 1, 32) + "\"}";
        else if (kind < 4) e += "\"md5\":\"" + md5_of(chart) + "\"}";
        else e += "\"md5\":\"" + md5_of(chart) + "\",\"sha256\":\"" + sha_of(chart) + "\"}";
        json += (i > first ? "," : "") + e;
    }
    return json + "]";
}

// Runs the program with args; its exit status.
int run_program(const std::string& program, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    const std::string program = (fs::path(argv[0]).parent_path() / ".." / "quorvelle").string();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return std::fprintf(stderr, "SDL: %s\n", SDL_GetError()), 1;
    settings.opt_fullscreen = 0;
    init_select_video();
    open_text_font();
    bool ok = true;

    std::string tmpl = (fs::temp_directory_path() / "quorvelle-tables-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path data = dir / "data";
    setenv("QUORVELLE_DATA_DIR", data.c_str(), 1);
    generator g{25};
    fill_library(data, g);

    test_server server;
    server.replies["/table/"] = {200, "<html><head><meta name=\"bmstable\" content=\"header.json\"></head></html>"};
    server.replies["/table/header.json"] = {
        200, "{\"name\":\"Bench\",\"symbol\":\"\\u2605\",\"data_url\":[\"a.json\",\"b.json\"]}"};
    server.replies["/table/a.json"] = {200, table_data(g, 0, ENTRIES / 2)};
    server.replies["/table/b.json"] = {200, table_data(g, ENTRIES / 2, ENTRIES / 2)};
    const size_t bytes = server.replies["/table/a.json"].body.size() + server.replies["/table/b.json"].body.size();

    // 1. The add, as the player runs it, beside the bare fetch of its files.
    std::vector<double> bare, add;
    tables::fetch_limits limits;
    limits.user_agent = "bench";
    for (int r = 0; r < ROUNDS; ++r) {
        auto start = clock_type::now();
        for (const char* path : {"/table/", "/table/header.json", "/table/a.json", "/table/b.json"})
            if (!tables::fetch_web(server.url(path), limits).ok) ok = false;
        bare.push_back(ms_since(start));
        fs::remove(data / "tables.db");
        start = clock_type::now();
        if (run_program(program, {"--add-table", server.url("/table/")}) != 0) ok = false;
        add.push_back(ms_since(start));
    }
    std::printf("--add-table of %d entries (%zu KB of data) against %d charts: %.0f ms (goal < 1000 ms); "
                "bare fetch of its files %.1f ms\n",
                ENTRIES, bytes >> 10, CHARTS, median(add), median(bare));
    ok = ok && median(add) < 1000;

    // 2. Opening the table's levels in the song select.
    open_databases();
    select_list library;
    build_select_list(library, list_charts(), list_scores());
    close_databases();
    std::vector<double> build, open;
    select_view view;
    for (int r = 0; r < ROUNDS; ++r) {
        auto start = clock_type::now();
        select_list again;
        build_select_list(again, library.charts, list_scores());
        build.push_back(ms_since(start));
        start = clock_type::now();
        table_browser b;
        load_table_browser(b, library, load_stored_tables());
        std::string message;
        apply_table_key(b, library, {CMD_HOME}, message);
        apply_table_key(b, library, {CMD_ENTER}, message);  // the table's head: its levels
        draw_table_place(video.screen, b, library, view);
        SDL_Flip(video.screen);
        open.push_back(ms_since(start));
        if (b.place != PLACE_LEVELS || b.tables.size() != 1 || b.tables[0].standing.levels.size() != LEVELS)
            ok = false;
    }
    std::printf("opening the table's %d levels with lamp summaries: %.1f ms (goal < 50 ms); "
                "building the library's own list %.1f ms\n",
                LEVELS, median(open), median(build));
    ok = ok && median(open) < 50;

    fs::remove_all(dir);
    close_text_font();
    SDL_Quit();
    return check && !ok ? 1 : 0;
}
