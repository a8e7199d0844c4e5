// The song select's run: the window, the scan shown in it, then frames of the
// select screen until a chart is chosen, its play in a child process, and the
// result screen. Plays never run in this process, so nothing of one play's
// state can reach the next.
#include "screens/song_select.h"

#include <SDL_syswm.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "chart/keyspec.h"
#include "config/settings.h"
#include "game/pacing.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "input/bindings.h"
#include "library/library.h"
#include "platform/errors.h"
#include "platform/picture_video.h"
#include "resources/sound_decode.h"
#include "screens/picture_loader.h"
#include "screens/play_child.h"
#include "screens/preview.h"
#include "screens/result_screen.h"
#include "screens/select_gauge.h"
#include "screens/select_prefs.h"
#include "screens/select_screen.h"
#include "screens/select_scroll.h"
#include "screens/select_tables.h"

namespace {

// The window's X id for a child to draw into; "" without an X window.
std::string window_id() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return "";
    return std::to_string(info.info.x11.window);
}

// The select's video: the driver named in SDL_VIDEODRIVER unless it draws
// text art, else the first of SDL's picture drivers that starts. None with -X
// (sound only), which has no window.
bool start_select_video() {
    if (settings.opt_mode >= 2 && settings.opt_bga >= 2) return false;
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked)
        return !is_text_art_driver(asked) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return start_picture_video_driver();
}

// Without a window nobody could press a key of the select: one line, and the
// way to index the folder without one.
int no_window_for(const std::string& folder) {
    std::fprintf(stderr, "The song select of %s needs a window and has none here; quorvelle --scan %s indexes it without one\n",
                 folder.c_str(), folder.c_str());
    return 1;
}

void open_window() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) die("SDL Initialization Failure: %s", SDL_GetError());
    std::atexit(SDL_Quit);
    open_joystick();
    init_select_video();
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);  // a held key scrolls
}

void flip() {
    SDL_Flip(video.screen);
    pace_frame(true);
}

////////////////////////////////////////////////////////////////////////////////
// The scan

struct scan_watch {
    std::mutex mutex;
    scan_progress progress;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};  // Escape or the window closed: the scan ends, keeping its rows
    scan_summary summary;           // written by the scanning thread before done
};

// Takes the events waiting: Escape or closing the window (SIGTERM comes as
// that too) stops the scan.
void poll_scan_events(scan_watch& watch) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) watch.stop = true;
}

// Scans on the calling thread when no thread can be started for it: events
// are taken and the screen drawn as charts are written, a few times a second.
void scan_here(const std::string& root, scan_watch& watch) {
    Uint32 last = 0;
    watch.summary = scan_library(
        root,
        [&](const scan_progress& p) {
            if (SDL_GetTicks() - last < 50 && p.count < p.total) return;
            last = SDL_GetTicks();
            poll_scan_events(watch);
            draw_scan_screen(video.screen, root, p.count, p.total, p.folder);
            SDL_Flip(video.screen);
        },
        &watch.stop);
    watch.done = true;
}

// Scans on a thread of its own while the window shows its progress; false
// when the player stopped it to leave (the rows written are kept).
bool scan_in_window(const std::string& root) {
    scan_watch watch;
    std::thread scanner;
    try {
        scanner = std::thread([&] {
            try {
                watch.summary = scan_library(
                    root,
                    [&](const scan_progress& p) {
                        std::lock_guard lock(watch.mutex);
                        watch.progress = p;
                    },
                    &watch.stop);
            } catch (const std::exception&) {
                // Out of memory for the summary itself: the rows written are kept all the same.
            }
            watch.done = true;
        });
    } catch (const std::system_error&) {
        scan_here(root, watch);
    }
    while (!watch.done) {
        poll_scan_events(watch);
        scan_progress p;
        {
            std::lock_guard lock(watch.mutex);
            p = watch.progress;
        }
        draw_scan_screen(video.screen, root, p.count, p.total, p.folder);
        flip();
    }
    if (scanner.joinable()) scanner.join();
    if (!watch.summary.error.empty()) warn("%s", watch.summary.error.c_str());
    return !watch.stop;
}

////////////////////////////////////////////////////////////////////////////////
// The select screen

std::vector<chart_row> charts_under(const std::string& root) {
    std::vector<chart_row> charts = list_charts();
    std::erase_if(charts, [&](const chart_row& c) { return c.root != root; });
    return charts;
}

struct select_run {
    std::string root;
    select_list list;
    select_view view;
    table_browser tables;     // the difficulty tables' places
    int picture_chart = -1;   // the chart whose picture is shown or asked for
    const select_list* picture_list = nullptr;  // the list it is of
    bool escape_held = false; // Escape is down: its repeats are no new presses
};

// A chart edited since the scan was recorded under its new SHA-256: the
// index learns the new bytes, so that the list and later plays agree.
void follow_recorded_hash(select_run& run, int c, const play_result& r) {
    chart_row& chart = run.list.charts[static_cast<size_t>(c)];
    if (r.sha256.empty() || r.sha256 == chart.sha256) return;
    if (std::optional<chart_row> row = reindex_chart(chart.root, chart.path)) chart = std::move(*row);
    else chart.sha256 = r.sha256;
}

// Whether chart c names a picture the loader has not finished with.
bool picture_awaited(const select_list& list, int c) {
    if (c < 0) return false;
    const chart_row& chart = list.charts[static_cast<size_t>(c)];
    return (!chart.banner.empty() || !chart.stagefile.empty()) && !picture_answered();
}

// Asks for the selected chart's picture when the selection moved, and takes it when ready.
void follow_picture(select_run& run) {
    const select_list& list = active_list(run.tables, run.list);
    const int c = selected_chart(list);
    if (c != run.picture_chart || &list != run.picture_list) {
        run.picture_chart = c;
        run.picture_list = &list;
        if (run.view.picture) SDL_FreeSurface(run.view.picture);
        run.view.picture = nullptr;
        if (c >= 0 && !chart_is_missing(list, c)) {
            const chart_row& chart = list.charts[static_cast<size_t>(c)];
            const std::string folder = chart.folder.empty() ? chart.root : chart.root + "/" + chart.folder;
            // Without a banner (or with one that does not load) the stage picture shows.
            want_picture(folder, chart.banner + "\n" + chart.stagefile);
        } else {
            want_picture("", "");
        }
    }
    if (SDL_Surface* p = take_picture()) {
        if (run.view.picture) SDL_FreeSurface(run.view.picture);
        run.view.picture = p;
    }
    run.view.picture_pending = c >= 0 && !chart_is_missing(list, c) && picture_awaited(list, c);
    // A level's list shows the picture the library's view owns.
    run.tables.view.picture = run.view.picture;
    run.tables.view.picture_pending = run.view.picture_pending;
}

// Escape's question stays on the message line while it is open.
void show_quit_question(select_run& run) {
    const bool open = quit_question_open(run.list, SDL_GetTicks());
    if (open) run.view.message = QUIT_QUESTION;
    else if (run.view.message == QUIT_QUESTION) run.view.message.clear();
}

// Whether e is the window's repeat of a held Escape: only a new press
// counts, so that holding Escape never answers its own question.
bool repeated_escape(const SDL_Event& e, bool& held) {
    if (e.type == SDL_KEYUP && e.key.keysym.sym == SDLK_ESCAPE) held = false;
    if (e.type != SDL_KEYDOWN || e.key.keysym.sym != SDLK_ESCAPE) return false;
    const bool repeat = held;
    held = true;
    return repeat;
}

// The chart a play would start from: none on a head, a table's levels or a
// chart the library lacks.
const chart_row* selected_row(select_run& run) {
    if (run.tables.place == PLACE_LEVELS) return nullptr;
    const select_list& list = active_list(run.tables, run.list);
    const int c = selected_chart(list);
    return c < 0 || chart_is_missing(list, c) ? nullptr : &list.charts[static_cast<size_t>(c)];
}

// The selected song's preview, started and stopped as the selection moves.
void follow_song_preview(select_run& run) {
    const chart_row* chart = selected_row(run);
    if (!chart) return follow_preview("", "", SDL_GetTicks());
    const std::string folder = chart->folder.empty() ? chart->root : chart->root + "/" + chart->folder;
    follow_preview(folder, chart->root + "/" + chart->path, SDL_GetTicks());
}

// Frames of the select screen until a key asks for a play or to quit.
select_outcome select_frames(select_run& run) {
    while (true) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return SELECT_QUIT;
            if (repeated_escape(e, run.escape_held)) continue;
            if (take_select_scroll_key(e, selected_row(run))) continue;
            select_key key = select_key_for_event(e);
            if (key.command == CMD_NONE) continue;
            key.at_ms = SDL_GetTicks();
            std::string& message = active_view(run.tables, run.view).message;
            message.clear();
            if (key.command == CMD_NEXT_GAUGE) {
                run.view.gauge = next_select_gauge(run.view.gauge);
                run.tables.view.gauge = run.view.gauge;
                continue;
            }
            const bool in_library = run.tables.place == PLACE_LIBRARY;
            const select_outcome outcome = apply_table_key(run.tables, run.list, key, message);
            if (key.command == CMD_NEXT_ORDER && in_library) remember_select_choices(run.list);
            if (outcome != SELECT_STAY) return outcome;
        }
        show_quit_question(run);
        follow_picture(run);
        follow_song_preview(run);
        const bool redraw = !active_view(run.tables, run.view).memo.valid;
        draw_table_place(video.screen, run.tables, run.list, run.view);
        // A table's levels have no chart to play and their own panel.
        if (run.tables.place != PLACE_LEVELS) draw_select_scroll(video.screen, selected_row(run), redraw);
        flip();
    }
}

// What the player chose on the result screen.
enum class after_result { go_on, replay, quit };

// The result screen until a key is pressed (not one still held from play:
// the first half second takes none): F10 watches the play just made again.
after_result result_frames(const result_view& v) {
    const Uint32 start = SDL_GetTicks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
    while (true) {
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return after_result::quit;
            const bool pressed = e.type == SDL_KEYDOWN || e.type == SDL_JOYBUTTONDOWN;
            if (!pressed || SDL_GetTicks() - start < 500) continue;
            const bool replay = e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F10 && v.result.play_id > 0;
            return replay ? after_result::replay : after_result::go_on;
        }
        draw_result_screen(video.screen, v);
        flip();
    }
}

// The child's arguments for a replay of one of the chart's plays: "best",
// or the number of the play just made.
std::vector<std::string> replay_arguments(const std::string& chart, const std::string& which, bool embedded) {
    std::vector<std::string> a = {"--replay=" + which};
    if (embedded || !settings.opt_fullscreen) a.push_back("-w");
    if (!settings.opt_showinfo) a.push_back("-q");
    a.push_back("--");
    a.push_back(chart);
    return a;
}

// A play or a replay in the select's window: the select's own threads and
// sound rest meanwhile, and what the child's keys left behind is dropped.
child_outcome run_child_in_window(select_run& run, const std::vector<std::string>& arguments,
                                  const std::string& window) {
    // A held key would reach the play as presses repeated by the window.
    SDL_EnableKeyRepeat(0, 0);
    // No picture decodes during the play: the thread would take a core from it.
    stop_picture_loader();
    close_preview_sound();  // the play opens the audio device itself
    const child_outcome outcome = run_play_child(arguments, window);
    open_preview_sound();
    start_select_threads();  // the pictures' one again, through the same guard
    run.picture_chart = -1; // the selected chart's picture is asked for again
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}  // what the play's keys left behind
    forget_table_drawing(run.tables, run.view);  // the play drew over the whole window
    if (outcome.status != 0 && !outcome.quit) active_view(run.tables, run.view).message = outcome.message;
    return outcome;
}

// A replay of the selected chart; false when the player closed the window.
// Nothing is recorded, and no result screen follows: the replay's own
// results are the record's.
bool replay_selected(select_run& run, const std::string& which) {
    select_list& list = active_list(run.tables, run.list);
    const int c = selected_chart(list);
    const chart_row chart = list.charts[static_cast<size_t>(c)];
    const std::string window = window_id();
    const child_outcome outcome =
        run_child_in_window(run, replay_arguments(chart.root + "/" + chart.path, which, !window.empty()), window);
    if (outcome.quit) return false;
    select_chart(list, c);
    return true;
}

// One play of the selected chart; false when the player closed the window.
bool play_selected(select_run& run, bool autoplay) {
    select_list& list = active_list(run.tables, run.list);
    const int c = selected_chart(list);
    const chart_row chart = list.charts[static_cast<size_t>(c)];
    const chart_score before = list.scores[static_cast<size_t>(c)];
    const std::string window = window_id();
    remember_select_choices(run.list);
    const child_outcome outcome = run_child_in_window(
        run,
        with_scroll_arguments(play_arguments(chart.root + "/" + chart.path, autoplay, !window.empty(), run.view.gauge),
                              chart),
        window);
    select_scroll.by_layout.clear();  // the play's keys may have changed what is remembered
    if (outcome.quit) return false;  // the window closed during play closes the program after it
    if (outcome.result && outcome.result->finished && !autoplay) {
        // The library's row of the chart played (a level's list holds copies).
        const int in_library = &list == &run.list ? c : run.tables.library_chart[static_cast<size_t>(c)];
        follow_recorded_hash(run, in_library, *outcome.result);
        const chart_row& played = run.list.charts[static_cast<size_t>(in_library)];
        const chart_score after = score_of(played.sha256, play_layout(played));
        if (&list == &run.list) update_chart_score(run.list, c, after);
        table_chart_played(run.tables, run.list, c, after);
        const after_result next = result_frames({chart.title, *outcome.result, before});
        if (next == after_result::quit) return false;
        forget_table_drawing(run.tables, run.view);
        if (next == after_result::replay) {
            select_chart(list, c);
            return replay_selected(run, std::to_string(outcome.result->play_id));
        }
    }
    select_chart(list, c);
    return true;
}

}  // namespace

std::string play_layout(const chart_row& chart) {
    if (settings.leftkeys) return layout_text(*settings.leftkeys, settings.rightkeys.value_or(""));
    if (settings.preset)
        if (std::optional<std::string> spec = preset_key_specs(*settings.preset)) return *spec;
    return preset_key_specs(chart.preset).value_or("");
}

std::vector<chart_score> scores_for_play_layouts(const std::vector<chart_row>& charts) {
    std::map<std::pair<std::string, std::string>, chart_score> by_layout;
    for (chart_score& s : list_scores()) {
        auto key = std::make_pair(s.sha256, s.keyspec);
        by_layout.emplace(std::move(key), std::move(s));
    }
    std::vector<chart_score> scores;
    for (const chart_row& c : charts)
        if (auto found = by_layout.find({c.sha256, play_layout(c)}); found != by_layout.end())
            scores.push_back(found->second);
    return scores;
}

select_key select_key_for_event(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) {
        select_key key = select_key_for_keysym(e.key.keysym.sym, e.key.keysym.mod);
        if (key.command != CMD_NONE) return key;
    }
    const input_action a = translate_event(e);
    return select_key_for_action(a.action, a.state, a.axis);
}

// The scratch moves and the first keys play or move, as bound for play.
void read_select_bindings() {
    keyspec = {};
    parse_key_spec("16s 11a 12b 13a 14b 15a 18b 19a 17p", 0);
    read_keymap();
}

bool is_library_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool open_select_databases() {
    const std::optional<std::string> folder = make_data_folder();
    if (!folder) {
        warn("Couldn't make the data folder %s", data_folder_path().value_or("(no home folder)").c_str());
        return false;
    }
    // A scores.db that cannot be opened or written (a full disk, an I/O
    // error) has been warned of; the plays go on unrecorded, as a single
    // play does. A damaged, foreign or newer one has ended the program.
    open_scores_db(*folder);
    if (open_library_db(*folder) == DB_OPENED) return true;
    // The same full disk keeps library.db from opening (its lock file cannot
    // grow): the library is then scanned into memory for this run.
    if (open_library_in_memory() != DB_OPENED) return false;
    warn("The song library is kept in memory for this run: its scan is not saved");
    return true;
}

namespace {
void stop_select_threads() {
    stop_sound_decoding();  // a preview still decoding gives up
    stop_preview_thread();
    stop_picture_loader();
}
}  // namespace

// The pictures' and the previews' threads. One the system cannot start (a
// limit on threads or on memory) is done without, with a warning: the list
// works all the same, without pictures or without previews.
// Started again after every play: each warning is given once.
void start_select_threads() {
    static bool pictures_warned = false, previews_warned = false;
    try {
        start_picture_loader();
    } catch (const std::system_error& e) {
        if (!std::exchange(pictures_warned, true))
            warn("The song select shows no pictures: no thread for them (%s)", e.what());
    }
    try {
        start_preview_thread();
    } catch (const std::system_error& e) {
        if (!std::exchange(previews_warned, true))
            warn("The song select plays no previews: no thread for them (%s)", e.what());
    }
}

void stop_select_threads_at_exit() {
    static const bool registered = std::atexit(stop_select_threads) == 0;
    (void)registered;
}

int run_song_select(const std::string& folder) {
    if (!start_select_video()) return no_window_for(folder);
    char* absolute = ::realpath(folder.c_str(), nullptr);
    select_run run;
    run.root = absolute ? absolute : folder;
    std::free(absolute);
    run.view.root = run.root;
    if (!open_select_databases()) die("Couldn't open the song library in the data folder");
    run.view.gauge = starting_select_gauge();
    divert_library_output();  // the standard output carries the plays' results alone
    open_window();
    read_select_bindings();
    read_frame_cap();
    open_text_font();
    if (!scan_in_window(run.root)) return 0;
    std::vector<chart_row> charts = charts_under(run.root);
    std::vector<chart_score> scores = scores_for_play_layouts(charts);
    build_select_list(run.list, std::move(charts), scores);
    load_table_browser(run.tables, run.list, load_stored_tables());
    run.tables.view.gauge = run.view.gauge;  // a level's list shows the same gauge
    restore_select_choices(run.list);
    open_preview_sound();
    start_select_threads();
    stop_select_threads_at_exit();
    while (true) {
        const select_outcome outcome = select_frames(run);
        if (outcome == SELECT_QUIT) break;
        const bool open = outcome == SELECT_REPLAY ? replay_selected(run, "best")
                                                   : play_selected(run, outcome == SELECT_AUTOPLAY);
        if (!open) break;
    }
    remember_select_choices(run.list);
    if (run.view.picture) SDL_FreeSurface(run.view.picture);
    stop_sound_decoding();  // a preview still decoding gives up
    stop_preview_thread();
    close_preview_sound();
    stop_picture_loader();
    close_databases();
    return 0;
}
