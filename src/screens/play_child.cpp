// Plays in a child process: the arguments of one play, the spawn with its
// pipes, the wait that forwards key events and copies the error stream, and
// the child's side (its event source and its result). Owns child_link.
#include "screens/play_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL_syswm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "chart/cleanup.h"
#include "chart/model.h"
#include "config/settings.h"
#include "game/gauges.h"
#include "game/grade.h"
#include "game/schedule.h"
#include "platform/errors.h"
#include "platform/input_wait.h"
#include "text/strings.h"

extern char** environ;

namespace {

////////////////////////////////////////////////////////////////////////////////
// Event records

// One forwarded event: its kind, the key and its modifiers, little-endian.
constexpr size_t EVENT_RECORD = 6;
constexpr unsigned char RECORD_KEYDOWN = 1, RECORD_KEYUP = 2, RECORD_QUIT = 3;

// Packs an event into the fixed record: byte 0 is the kind, 1 and 2 the key, 3 and 4 the
// modifiers, low byte first, and 5 the scancode. SDLK_UP, 273, travels as 0x11 0x01. Events other
// than keys and quit give nothing and are not forwarded.
std::optional<std::array<unsigned char, EVENT_RECORD>> record_of(const SDL_Event& e) {
    std::array<unsigned char, EVENT_RECORD> r{};
    if (e.type == SDL_QUIT) {
        // The other bytes stay zero but are still sent: the reader relies on each record having
        // the same length.
        r[0] = RECORD_QUIT;
        return r;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return std::nullopt;
    r[0] = e.type == SDL_KEYDOWN ? RECORD_KEYDOWN : RECORD_KEYUP;
    const auto sym = static_cast<unsigned>(e.key.keysym.sym), mod = static_cast<unsigned>(e.key.keysym.mod);
    r[1] = static_cast<unsigned char>(sym), r[2] = static_cast<unsigned char>(sym >> 8);
    r[3] = static_cast<unsigned char>(mod), r[4] = static_cast<unsigned char>(mod >> 8);
    r[5] = e.key.keysym.scancode;
    return r;
}

// The inverse of record_of; r must point to a whole record. Fields the record does not carry, such
// as the unicode value, stay zero.
SDL_Event event_of(const unsigned char* r) {
    SDL_Event e{};
    if (r[0] == RECORD_QUIT) {
        e.type = SDL_QUIT;
        return e;
    }
    e.type = r[0] == RECORD_KEYDOWN ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = r[0] == RECORD_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(r[1] | (r[2] << 8));
    e.key.keysym.mod = static_cast<SDLMod>(r[3] | (r[4] << 8));
    e.key.keysym.scancode = r[5];
    return e;
}

////////////////////////////////////////////////////////////////////////////////
// Spawning

struct fd_pair {
    int read = -1, write = -1;
};

// Close-on-exec keeps these descriptors out of the child, which gets only the copies made by the
// spawn's dup2 actions. On failure both ends are -1, which run_play_child checks for.
fd_pair make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    return {fds[0], fds[1]};
}

// Resets the caller's variable, so closing twice does nothing the second time and cannot hit a
// descriptor number that has been reused.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child's environment: ours with the pipes' numbers and the window named,
// and none of them inherited from an outer run.
std::vector<std::string> child_environment(const std::string& window) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // The "=" is part of the comparison, so a variable whose name merely begins the same way
        // is passed on.
        const bool ours = entry.starts_with(std::string(RESULT_FD_VARIABLE) + "=") ||
                          entry.starts_with(std::string(EVENT_FD_VARIABLE) + "=") ||
                          entry.starts_with("SDL_WINDOWID=");
        if (!ours) env.emplace_back(entry);
    }
    // These numbers must match the dup2 targets in run_play_child.
    env.push_back(std::string(RESULT_FD_VARIABLE) + "=3");
    env.push_back(std::string(EVENT_FD_VARIABLE) + "=4");
    if (!window.empty()) env.push_back("SDL_WINDOWID=" + window);
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers refer to the strings
// themselves, so texts must neither change nor go away while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Writes all of data to fd; false when its reader has gone (EPIPE: the child
// ended, or our own error stream was closed) or it fails otherwise. A full
// non-blocking pipe takes what fits and drops the rest: records are shorter
// than PIPE_BUF, so a record goes whole or not at all.
bool write_all(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A write to a play that has just ended (or to a closed error stream) fails
// with EPIPE instead of ending this process. The plays inherit it, which is
// what they need too once the song select is gone.
void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

// Reads what fd has; false at its end.
bool read_some(int fd, std::string& into) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted or empty read leaves the stream open for the next try; other errors count as
    // its end.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

// The window's X connection, whose events are forwarded; -1 without one.
int x_connection() {
    SDL_SysWMinfo info;
    // SDL_GetWMInfo requires the caller to fill in the version first.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return -1;
    return ConnectionNumber(info.info.x11.display);
}

// How long a play may take to end after the window was closed.
constexpr auto QUIT_GRACE = std::chrono::seconds(3);

// The error text kept for the message: its tail is enough.
constexpr size_t KEPT_ERROR_TEXT = 4096;

}  // namespace

////////////////////////////////////////////////////////////////////////////////
// The parent's side

std::vector<std::string> play_arguments(const std::string& chart, bool autoplay, bool embedded, int gauge) {
    std::vector<std::string> a;
    if (settings.playspeed != 1.0) a.push_back(format("--speed=%.17g", settings.playspeed));
    if (autoplay || settings.opt_mode == 1) a.push_back("-v");
    if (!autoplay && settings.opt_mode == 2) a.push_back("-x");
    if (embedded || !settings.opt_fullscreen) a.push_back("-w");
    if (!settings.opt_showinfo) a.push_back("-q");
    static constexpr const char* modifiers[] = {"", "-m", "-s", "-S", "-r", "-R"};
    if (settings.opt_modf > 0 && settings.opt_modf <= 5) a.push_back(modifiers[settings.opt_modf]);
    if (settings.opt_bga == 1) a.push_back("-M");
    if (settings.opt_bga >= 2) a.push_back("-B");
    if (settings.preset) a.push_back("--preset=" + *settings.preset);
    if (settings.leftkeys && settings.rightkeys) {
        a.push_back("-K");
        a.push_back(*settings.leftkeys);
        a.push_back(*settings.rightkeys);
    }
    if (settings.opt_joystick >= 0) a.push_back(format("-j%d", settings.opt_joystick));
    if (gauge > 0 && gauge < NUM_GAUGES) a.push_back(std::string("--gauge=") + GAUGE_NAMES[static_cast<size_t>(gauge)].option);
    a.push_back("--");
    a.push_back(chart);
    return a;
}

child_outcome run_play_child(const std::vector<std::string>& arguments, const std::string& window) {
    ignore_broken_pipes();
    child_outcome outcome;
    fd_pair result = make_pipe(), events = make_pipe(), errors = make_pipe();
    std::vector<std::string> argv = {"/proc/self/exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = child_environment(window);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The results go where ours would: the real standard output, though this
    // process sends what libraries print to the error stream.
    if (results_fd() != 1) posix_spawn_file_actions_adddup2(&actions, results_fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, errors.write, 2);
    posix_spawn_file_actions_adddup2(&actions, result.write, 3);
    posix_spawn_file_actions_adddup2(&actions, events.read, 4);
    pid_t pid = -1;
    const bool piped = result.read >= 0 && events.read >= 0 && errors.read >= 0;
    const int spawned = piped ? posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argp.data(), envp.data()) : EMFILE;
    posix_spawn_file_actions_destroy(&actions);
    close_fd(result.write), close_fd(events.read), close_fd(errors.write);
    if (spawned != 0) {
        close_fd(result.read), close_fd(events.write), close_fd(errors.read);
        outcome.status = 127;
        outcome.message = format("Couldn't start the play: %s", std::strerror(spawned));
        return outcome;
    }
    ::fcntl(events.write, F_SETFL, O_NONBLOCK);

    std::string result_text, error_text;
    bool result_open = true, errors_open = true;
    bool copy_errors = true;   // until our own error stream is gone
    std::chrono::steady_clock::time_point quit_at{};
    const int window_fd = x_connection();
    while (result_open || errors_open) {
        // A play deaf to the window's close (stuck in a decoder, say) is ended.
        if (outcome.quit && std::chrono::steady_clock::now() - quit_at > QUIT_GRACE) ::kill(pid, SIGKILL);
        pollfd fds[3] = {{result_open ? result.read : -1, POLLIN, 0},
                         {errors_open ? errors.read : -1, POLLIN, 0},
                         {window_fd, POLLIN, 0}};
        // Woken by the window's events as they arrive (SDL has read all that
        // came before), so a key reaches the play at once.
        ::poll(fds, 3, window_fd >= 0 ? 10 : 1);
        if (fds[0].revents) result_open = read_some(result.read, result_text) && result_text.size() < 4096;
        if (fds[1].revents) {
            std::string chunk;
            errors_open = read_some(errors.read, chunk);
            if (!chunk.empty()) {
                if (copy_errors)
                    copy_errors = write_all(2, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
                error_text += chunk;
                if (error_text.size() > 2 * KEPT_ERROR_TEXT) error_text.erase(0, error_text.size() - KEPT_ERROR_TEXT);
            }
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT && !outcome.quit) {
                outcome.quit = true;
                quit_at = std::chrono::steady_clock::now();
            }
            // A play that has gone takes no more keys; its pipes' ends tell the rest.
            if (auto r = record_of(e); r && events.write >= 0 && !write_all(events.write, r->data(), r->size()))
                close_fd(events.write);
        }
    }
    close_fd(result.read), close_fd(events.write), close_fd(errors.read);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.result = decode_play_result(result_text);
    if (outcome.status != 0) {
        outcome.message = last_line(error_text);
        if (outcome.message.empty())
            outcome.message = WIFSIGNALED(status) ? format("The play ended on signal %d", WTERMSIG(status))
                                                  : format("The play ended with status %d", outcome.status);
    }
    return outcome;
}

// The numbers, then the hash ("-" for none), then the layout to the line's
// end (it holds blanks).
std::string encode_play_result(const play_result& r) {
    std::string text = format("RESULT %d %d", r.finished ? 1 : 0, r.cleared ? 1 : 0);
    for (int n : r.scocnt) text += format(" %d", n);
    text += format(" %d %d %d %d %d %d %d %.17g %.17g", r.maxcombo, r.score, r.maxscore, r.gauge, r.presses.fast,
                   r.presses.slow, r.presses.judged, r.presses.sum_ms, r.presses.sum_sq_ms);
    text += format(" %d %d %d %.17g %d %d %d", r.notes, r.judge_offset, r.gauge_chosen, r.gauge_value, r.died_at,
                   r.ex_score, r.bp);
    for (bool c : r.clears) text += c ? " 1" : " 0";
    text += format(" %zu", r.graph.size());
    for (double v : r.graph) text += format(" %.17g", v);
    text += format(" %lld %s %s\n", static_cast<long long>(r.play_id), r.sha256.empty() ? "-" : r.sha256.c_str(),
                   r.keyspec.c_str());
    return text;
}

std::optional<play_result> decode_play_result(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    play_result r;
    int finished = 0, cleared = 0;
    if (!(in >> word) || word != "RESULT" || !(in >> finished >> cleared)) return std::nullopt;
    for (int& n : r.scocnt)
        if (!(in >> n)) return std::nullopt;
    if (!(in >> r.maxcombo >> r.score >> r.maxscore >> r.gauge >> r.presses.fast >> r.presses.slow >>
          r.presses.judged >> r.presses.sum_ms >> r.presses.sum_sq_ms))
        return std::nullopt;
    if (!std::isfinite(r.presses.sum_ms) || !std::isfinite(r.presses.sum_sq_ms)) return std::nullopt;
    if (!(in >> r.notes >> r.judge_offset >> r.gauge_chosen >> r.gauge_value >> r.died_at >> r.ex_score >> r.bp))
        return std::nullopt;
    if (r.gauge_chosen < 0 || r.gauge_chosen >= NUM_GAUGES || !std::isfinite(r.gauge_value)) return std::nullopt;
    for (bool& c : r.clears) {
        int flag = 0;
        if (!(in >> flag) || (flag != 0 && flag != 1)) return std::nullopt;
        c = flag == 1;
    }
    size_t samples = 0;
    if (!(in >> samples) || samples > 101) return std::nullopt;  // 0 % to 100 %
    r.graph.resize(samples);
    for (double& v : r.graph)
        if (!(in >> v) || !std::isfinite(v)) return std::nullopt;
    long long play_id = 0;
    if (!(in >> play_id) || play_id < 0 || !(in >> r.sha256)) return std::nullopt;
    r.play_id = play_id;
    if (r.sha256 == "-") r.sha256.clear();
    else if (r.sha256.size() != 64 || r.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    std::getline(in >> std::ws, r.keyspec);
    r.finished = finished == 1;
    r.cleared = cleared == 1;
    return r;
}

// Walks backwards from the end, treating each carriage return or newline as a line break and
// skipping lines that are empty or only spaces. "10%\r20%\n  \n" gives "20%"; a text with no such
// line gives "".
std::string last_line(const std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t start = text.find_last_of("\r\n", end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        if (line.find_first_not_of(' ') != std::string::npos) return line;
        if (start == std::string::npos) break;
        end = start;
    }
    return "";
}

////////////////////////////////////////////////////////////////////////////////
// The child's side

namespace {

int fd_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return -1;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    // Refuses trailing characters ("3x"), the standard streams 0 to 2, and numbers that are not
    // open here, as when the variable was set by hand. F_GETFD serves as the test for an open
    // descriptor.
    if (*end || fd < 3 || fd > 1000 || ::fcntl(static_cast<int>(fd), F_GETFD) == -1) return -1;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
}

}  // namespace

bool open_child_link() {
    child_link.result_fd = fd_from_environment(RESULT_FD_VARIABLE);
    child_link.event_fd = fd_from_environment(EVENT_FD_VARIABLE);
    // Nothing of ours reaches a play the child starts (none does today).
    ::unsetenv(RESULT_FD_VARIABLE);
    ::unsetenv(EVENT_FD_VARIABLE);
    if (child_link.event_fd >= 0) {
        ::fcntl(child_link.event_fd, F_SETFL, O_NONBLOCK);
        // The pipe has to be non-blocking by now, since pump_child_events reads until nothing is
        // left and would otherwise hang the play.
        watch_extra_input(child_link.event_fd, pump_child_events);
    }
    return child_link.result_fd >= 0;
}

void pump_child_events() {
    while (true) {
        if (child_link.pending.size() == EVENT_RECORD) {
            // SDL's queue holds 127 events: when it is full, this record and
            // the rest wait (in the pipe) until the play has taken some.
            SDL_Event event = event_of(child_link.pending.data());
            if (SDL_PushEvent(&event) != 0) return;
            child_link.pending.clear();
        }
        if (child_link.event_fd < 0) return;
        unsigned char buffer[EVENT_RECORD];
        const ssize_t n = ::read(child_link.event_fd, buffer, EVENT_RECORD - child_link.pending.size());
        if (n == 0) {
            // The song select is gone (its window with it): the play ends as
            // if the window had been closed.
            close_fd(child_link.event_fd);
            child_link.pending.assign(EVENT_RECORD, 0);
            child_link.pending[0] = RECORD_QUIT;
            continue;
        }
        if (n < 0) return;
        child_link.pending.insert(child_link.pending.end(), buffer, buffer + n);
    }
}

int poll_child_event(SDL_Event* event) {
    pump_child_events();
    return SDL_PollEvent(event);
}

play_result current_play_result(const std::string& sha256, const std::string& keyspec) {
    play_result r;
    r.finished = sched.pcur >= nobjs();
    r.gauge_chosen = chosen_gauge();
    r.cleared = gauge_clears(chosen_gauge());
    r.gauge_value = gauge_percent(chosen_gauge());
    // The others would have given a lamp only on a play that reached the end.
    for (size_t k = 0; k < r.clears.size(); ++k)
        r.clears[k] = r.finished && !sched.failed && gauge_clears(static_cast<gauge_kind>(k));
    r.clears[static_cast<size_t>(r.gauge_chosen)] = r.cleared;
    r.died_at = gauges.died_at;
    r.graph = gauges.graph;
    r.ex_score = play_ex_score();
    r.bp = play_bp();
    r.scocnt = grades.scocnt;
    r.maxcombo = grades.smaxcombo;
    r.score = grades.score;
    r.maxscore = stats.maxscore;
    r.gauge = grades.gauge;
    r.presses = presses;
    r.notes = stats.nnotes;
    r.judge_offset = judge.offset_ms;
    r.sha256 = sha256;
    r.keyspec = keyspec;
    return r;
}

void report_play_result(const std::string& sha256, const std::string& keyspec, int64_t play_id) {
    // A replay watched is no play of the player's: it reports nothing.
    if (child_link.result_fd < 0 || settings.opt_mode != 0 || settings.replay || stats.nnotes <= 0) return;
    play_result r = current_play_result(sha256, keyspec);
    r.play_id = play_id;
    if (!r.finished) return;
    const std::string text = encode_play_result(r);
    write_all(child_link.result_fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
