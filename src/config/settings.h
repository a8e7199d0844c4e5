// The run's settings, read by every room below the shell. Written only by
// the shell's option parser (shell/options.cpp) before anything else runs.
#pragma once

#include <optional>
#include <string>

// Settings from the command line. Written only by parse_options.
struct settings_state {
    std::optional<std::string> bmspath;    // the chart path
    int opt_mode = 0;                      // 0 play, 1 autoplay, 2 exclusive
    int opt_bga = 0;                       // 0 BGA with movies, 1 without movies, 2 no BGA
    int opt_modf = 0;                      // 0 none, 1 mirror, 2 shuffle, 3 shuffle-ex, 4 random, 5 random-ex
    int opt_fullscreen = 1;                // 1 full screen, 0 windowed
    int opt_showinfo = 1;                  // 1 show the song information
    int opt_joystick = -1;                 // joystick index; negative means none
    double playspeed = 1.0;                // initial play speed
    std::optional<std::string> preset;     // key preset name (-k)
    std::optional<std::string> leftkeys;   // left-hand key specification (-K)
    std::optional<std::string> rightkeys;  // right-hand key specification (-K)
    bool opt_calibrate = false;            // --calibrate: the calibration run instead of a chart
    std::optional<std::string> scan_root;  // --scan DIR: index the charts under DIR instead of playing
    std::optional<std::string> replay;     // --replay WHICH: watch a recorded play ("best", "last", a number)
    bool opt_list_plays = false;           // --plays: list the chart's recorded plays instead of playing
    bool speed_given = false;              // -a, --speed or -# was on the command line
    // The scroll settings, each when given (long form only).
    std::optional<int> duration_ms;        // --duration MS: visible time, 100..5000
    std::optional<std::string> base_bpm;   // --base-bpm start|main|max|min
    std::optional<int> lane_cover;         // --lane-cover N: thousandths, 0..1000
    std::optional<int> lift;               // --lift N: thousandths, 0..1000
    std::optional<int> hidden;             // --hidden N: thousandths, 0..1000
    int opt_gauge = -1;                    // --gauge: the gauge kind (library's gauge_kind), -1 when not given
    std::optional<std::string> add_table;     // --add-table SOURCE: fetch and keep a difficulty table
    std::optional<std::string> remove_table;  // --remove-table NAME: forget one
    bool update_tables = false;               // --update-tables: fetch every table again
    bool list_tables = false;                 // --tables: one line per table
};
inline settings_state settings;

// The program name shown in the usage text and in messages.
inline std::string argv0;
