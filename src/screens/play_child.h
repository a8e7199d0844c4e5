// Plays started from the song select run in a child process of the same
// program, as `quorvelle chart.bms` would run them, drawing into the select
// screen's window: every unit of a play starts fresh in it, a fatal error ends
// only the child, and all it loaded goes with it. The parent forwards the
// window's key events over a pipe (SDL 1.2 does not give an embedded window
// the keyboard) and the child hands back its result on another. Owns
// child_link (the child's ends of the pipes, in the child).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "game/judge.h"
#include "library/library.h"

// The environment variables naming the child's ends of the pipes.
inline constexpr char RESULT_FD_VARIABLE[] = "QUORVELLE_RESULT_FD";
inline constexpr char EVENT_FD_VARIABLE[] = "QUORVELLE_EVENT_FD";

// What a play hands back.
struct play_result {
    bool finished = false;               // the chart was played to its end in normal play
    bool cleared = false;
    std::array<int, 5> scocnt{};         // judgements per grade, MISS..COOL
    int maxcombo = 0;
    int score = 0;
    int maxscore = 0;
    int gauge = 0;
    press_stats presses{};
    int notes = 0;                       // notes to judge in the chart
    int judge_offset = 0;                // QUORVELLE_OFFSET in force, milliseconds
    int gauge_chosen = 0;                // the gauge_kind the play was judged on
    double gauge_value = 0.0;            // its value at the end, in %
    std::array<bool, NUM_GAUGES> clears{}; // whether each gauge would have cleared (the lamps it would give)
    int died_at = -1;                    // the percent of the chart where the chosen gauge emptied, or -1
    std::vector<double> graph;           // the chosen gauge in % at every 1 % of the chart reached
    int ex_score = 0;
    int bp = 0;
    int64_t play_id = 0;                 // its number in scores.db, 0 when not recorded
    std::string sha256;                  // the chart's, as the play recorded it ("" when not recorded)
    std::string keyspec;                 // the key layout the play recorded under
};

// What became of a child.
struct child_outcome {
    std::optional<play_result> result;   // none when the play was left early or in autoplay
    int status = 0;                      // exit status; -1 when it was killed
    std::string message;                 // the last line it wrote on the standard error stream
    bool quit = false;                   // the window was closed while it ran
};

// One play's arguments (after the program name): the options in force, then
// the chart. autoplay adds -v (as -v or -x given with the folder do); embedded (the child draws into the parent's
// window) makes the child's mode windowed, the parent keeping full screen.
// gauge is the gauge_kind to play on (classic, or below 0, adds nothing).
std::vector<std::string> play_arguments(const std::string& chart, bool autoplay, bool embedded,
                                        int gauge = GAUGE_CLASSIC);

// Runs the program again on chart and waits for it, forwarding the window's
// key events to it and copying its standard error stream to ours; window is
// the X window it draws into ("" without one). A child that cannot be started
// gives status 127 and a message. After the window is closed, a play that has
// not ended within three seconds is killed. SIGPIPE is ignored from the first
// call on: a play that ended, or a closed error stream, is no fatal write.
child_outcome run_play_child(const std::vector<std::string>& arguments, const std::string& window);

// The text a result travels as, and back; nothing for a malformed text.
std::string encode_play_result(const play_result& r);
std::optional<play_result> decode_play_result(const std::string& text);

// The last non-empty line of a text that overwrote lines with carriage returns.
std::string last_line(const std::string& text);

////////////////////////////////////////////////////////////////////////////////
// In the child

// The child's ends of the pipes, from the environment. Written only by
// play_child.cpp, once, at start-up.
struct child_link_state {
    int result_fd = -1;   // where the result goes; -1 when not a child
    int event_fd = -1;    // the key events of the window; -1 when none
    std::vector<unsigned char> pending;  // the part of an event record read so far
};
inline child_link_state child_link;

// Reads the pipes' numbers from the environment; true when this process is a
// play started from the song select (the wait between frames then wakes for
// the forwarded events too).
bool open_child_link();

// Moves the events the parent forwarded into SDL's queue, in order, as far
// as the queue has room (the rest stay in the pipe for the next call). When
// the parent has gone, a quit request follows the last of them.
void pump_child_events();

// The event source of a child: the forwarded events pumped, then SDL's queue.
// Installed as the loop's poll_event; without a parent, SDL_PollEvent.
int poll_child_event(SDL_Event* event);

// The result of the play just ended, from the grades (after the results were
// settled); sha256 and keyspec as the play recorded them.
play_result current_play_result(const std::string& sha256, const std::string& keyspec);

// Hands the result of the play just ended to the parent (nothing after a play
// left early, not in normal play, or of a chart without notes).
void report_play_result(const std::string& sha256, const std::string& keyspec, int64_t play_id);
