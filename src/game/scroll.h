// Hi-speed as players set it: the visible time of a note kept at a base tempo
// of the chart, the lane cover from the top, the lift of the judgement line
// and the hidden cover above it, and the keys that change them in play, with
// their repeat. Owns scroll.
#pragma once

#include <array>
#include <climits>
#include <string>

// Which tempo of the chart the visible time is kept at.
enum base_bpm_choice { BASE_MAIN = 0, BASE_START, BASE_MAX, BASE_MIN };
inline constexpr std::array<const char*, 4> BASE_BPM_NAMES = {
    "main",   // BASE_MAIN: the tempo under which the most notes lie
    "start",  // BASE_START: #BPM
    "max",    // BASE_MAX
    "min",    // BASE_MIN
};
static_assert(BASE_BPM_NAMES.size() == 4);

// The choice named, or -1.
int base_bpm_index(const std::string& name);

inline constexpr int MIN_DURATION_MS = 100, MAX_DURATION_MS = 5000;
inline constexpr int MAX_THOUSANDTHS = 1000;
// The lane's length for the thousandths: the rows scrolled over at speed 1
// (1.25 standard measures of 400 rows), from row 25 to the line at row 525.
inline constexpr int LANE_SPAN = 500;
// The speeds a visible time can give; a speed beyond them keeps its bound.
inline constexpr double MIN_SCROLL_SPEED = 0.01, MAX_SCROLL_SPEED = 99.0;
// Held keys step by 10 every REPEAT_MS once held longer than HOLD_MS.
inline constexpr int HOLD_MS = 500, REPEAT_MS = 50;
// The white and green numbers show this long after a change.
inline constexpr int NUMBERS_SHOWN_MS = 1000;

// What the player chose. The defaults change nothing of the scroll.
struct scroll_settings {
    int duration_ms = 0;          // visible time; 0: none, the speed keys' speed holds
    int base_bpm = BASE_MAIN;     // a base_bpm_choice
    int lane_cover = 0;           // thousandths of the lane covered from the top
    int lift = 0;                 // thousandths of the lane the judgement line is raised
    int hidden = 0;               // thousandths covered above the judgement line
    bool operator==(const scroll_settings&) const = default;
};

// One key of the scroll held down.
struct scroll_hold {
    bool down = false;
    int next = 0;                 // tick of the next step of 10
};

// The keys: cover up, cover down, duration longer, duration shorter.
enum scroll_key { COVER_UP_KEY = 0, COVER_DOWN_KEY, LONGER_KEY, SHORTER_KEY, SCROLL_KEYS };

// The scroll of this play. Starts with play; written only by scroll.cpp.
struct scroll_state {
    scroll_settings chosen;       // in force now
    double base = 0.0;            // the base tempo found in the chart
    int shown_until = INT_MIN;    // the white and green numbers show before this tick
    std::array<scroll_hold, SCROLL_KEYS> holds{};
    int start_held = 0;           // start buttons and keys held
};
inline scroll_state scroll;

////////////////////////////////////////////////////////////////////////////////
// Arithmetic

// The base tempo of the chart in memory (on its played lanes) for a choice.
// main: the tempo in force at the most notes (ties: the one reached first);
// max and min over the tempos the chart reaches. Always positive and finite
// (120 when the chart gives none).
double chart_base_bpm(int choice);

// Share of the lane between the cover and the judgement line, 0..1.
double uncovered_share(int lane_cover, int lift);

// The speed that shows a note for duration_ms across the uncovered lane at
// tempo base_bpm: share × 1.25 × 240000 / (base × duration), within the
// scroll speeds.
double speed_for(int duration_ms, double base_bpm, int lane_cover, int lift);

// The time a note takes across the uncovered lane at speed and base tempo.
double visible_ms(double speed, double base_bpm, int lane_cover, int lift);

// The genre's green number of a visible time.
inline int green_number(int duration_ms) { return duration_ms * 3 / 5; }

// Rows of the screen a number of thousandths of the lane covers.
inline int rows_of(int thousandths) { return (thousandths * LANE_SPAN + MAX_THOUSANDTHS / 2) / MAX_THOUSANDTHS; }

////////////////////////////////////////////////////////////////////////////////
// Play

// Starts the scroll of a play with the chart in memory (its base tempo found).
void start_scroll(const scroll_settings& chosen);

// The speed play starts at: the one the visible time gives, else speed.
double scroll_start_speed(double speed);

// The visible time now in force, in whole milliseconds: the chosen one, else
// what the speed in use gives.
int visible_time_now(double speed);

// Takes one translated input event at tick when it belongs to the scroll
// (the cover and duration keys, the start button, the scratch axis while a
// start button is held, the speed keys when a visible time is chosen). True
// when taken: nothing else may act on it.
bool take_scroll_action(int action, int state, bool axis, int tick);

// The steps of held keys due by tick.
void repeat_scroll_keys(int tick);

// Moves the cover by delta thousandths (or the visible time by delta ms) and
// shows the numbers; the speed follows when a visible time is chosen.
void move_cover(int delta, int tick);
void change_duration(int delta, int tick);

// Whether the white and green numbers show at tick.
bool scroll_numbers_shown(int tick);
