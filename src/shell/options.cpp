// Command-line options: turns the argument vector into settings and the chart
// path, and prints the usage text or the version when asked. Owns settings.
#include "shell/options.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "library/library.h"
#include "platform/env_number.h"
#include "platform/errors.h"
#include "platform/version.h"

namespace {

// Long options: the short letter (a blank for none) followed by the long name.
// Matched in this order; a match is handled as "-" and the row's first letter.
constexpr std::array<std::string_view, 24> longargs = {
    "h--help",           //  0
    "V--version",        //  1
    "a--speed",          //  2
    "v--autoplay",       //  3
    "x--exclusive",      //  4
    "X--sound-only",     //  5
    "w--windowed",       //  6
    "w--no-fullscreen",  //  7
    " --fullscreen",     //  8
    " --info",           //  9
    "q--no-info",        // 10
    "m--mirror",         // 11
    "s--shuffle",        // 12
    "S--shuffle-ex",     // 13
    "r--random",         // 14
    "R--random-ex",      // 15
    "k--preset",         // 16
    "K--key-spec",       // 17
    " --bga",            // 18
    "B--no-bga",         // 19
    " --movie",          // 20
    "M--no-movie",       // 21
    "j--joystick",       // 22
    "g--gauge",          // 23
};
static_assert(longargs.size() == 24);

constexpr char USAGE_FORMAT[] =
    "%s -- the simple BMS player\n"
    "Manual: man 6 quorvelle\n"
    "\n"
    "Usage: %s <options> <path>\n"
    "  Accepts any BMS, BME, BML or PMS file.\n"
    "  Resources should be in the same directory as the BMS file.\n"
    "\n"
    "Options:\n"
    "  -h, --help              This help\n"
    "  -V, --version           Shows the version\n"
    "  -a #.#, --speed #.#     Sets the initial play speed (default: 1.0x)\n"
    "  -#                      Same as '-a #.0'\n"
    "  -v, --autoplay          Enables AUTO PLAY (viewer) mode\n"
    "  -x, --exclusive         Enables exclusive (BGA and sound only) mode\n"
    "  -X, --sound-only        Enables sound only mode, equivalent to -xB\n"
    "  --fullscreen            Enables the fullscreen mode (default)\n"
    "  -w, --no-fullscreen     Disables the fullscreen mode\n"
    "  --info                  Shows a brief information about the song (default)\n"
    "  -q, --no-info           Do not show an information about the song\n"
    "  -m, --mirror            Uses a mirror modifier\n"
    "  -s, --shuffle           Uses a shuffle modifier\n"
    "  -S, --shuffle-ex        Uses a shuffle modifier, even for scratches\n"
    "  -r, --random            Uses a random modifier\n"
    "  -R, --random-ex         Uses a random modifier, even for scratches\n"
    "  -k NAME, --preset NAME  Forces a use of given key preset (default: bms)\n"
    "  -K LEFT RIGHT, --key-spec LEFT RIGHT\n"
    "                          Sets a custom key specification (see the manual)\n"
    "  --bga                   Loads and shows the BGA (default)\n"
    "  -B, --no-bga            Do not load and show the BGA\n"
    "  -M, --no-movie          Do not load and show the BGA movie\n"
    "  -j #, --joystick #      Enable the joystick with index # (normally 0)\n"
    "\n"
    "Environment Variables:\n"
    "  QUORVELLE_1P_KEYS=<scratch>|<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<pedal>\n"
    "  QUORVELLE_2P_KEYS=<pedal>|<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<scratch>\n"
    "  QUORVELLE_PMS_KEYS=<key 1>|<2>|<3>|<4>|<5>|<6>|<7>|<8>|<9>\n"
    "  QUORVELLE_SPEED_KEYS=<speed down>|<speed up>\n"
    "  QUORVELLE_XXy_KEY=<keys for channel XX and channel kind y>\n"
    "    Sets keys used for game play. Use either SDL key names or joystick names\n"
    "    like 'button #' or 'axis #' can be used. Separate multiple keys by '%%'.\n"
    "    See the manual for more information.\n"
    "\n";

// The short letter the long option name stands for; dies naming the whole
// argument when there is none.
char long_option_letter(std::string_view name, const char* arg) {
    for (std::string_view row : longargs)
        if (row.substr(1) == name) return row[0];
    die("Invalid option: %s", arg);
}

// The decimal number at the start of text, as atof reads a decimal: blanks,
// sign, digits, point, exponent. Text without one gives 0. Only the decimal
// form is read, so "nan", "inf" and hex spellings give 0 as well: a NaN speed
// would pass every clamp below.
double leading_decimal(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    }
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
            p = q;
        }
    }
    return std::strtod(std::string(start, p).c_str(), nullptr);
}

// The integer at the start of text, as atoi reads it, saturating where atoi
// would overflow.
int leading_int(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double clamp_playspeed(double speed) {
    if (speed <= 0) return 1.0;
    if (speed < 0.1) return 0.1;
    if (speed > 99) return 99.0;
    return speed;
}

[[noreturn]] void print_version() {
    std::printf("%s\n", VERSION);
    std::exit(0);
}

// Walks the arguments; i is the argument being read.
struct cursor {
    int argc;
    char** argv;
    int i;
};

// The argument of option letter: the rest of the current argument when there
// is one, else the whole next argument.
const char* option_argument(cursor& at, const char* rest, char letter) {
    if (*rest) return rest;
    if (at.i + 1 >= at.argc) die("No argument to the option -%c", letter);
    return at.argv[++at.i];
}

// The gauge named by --gauge; dies on another name.
int gauge_option(const char* value) {
    const std::optional<gauge_kind> kind = gauge_of_name(value);
    if (!kind) die("Invalid gauge: %s (classic, assist-easy, easy, normal, hard, ex-hard or hazard)", value);
    return *kind;
}

// Applies option letter a, g, j, k or K with its (first) argument.
void apply_option_argument(cursor& at, char letter, const char* value) {
    switch (letter) {
    case 'a':
        settings.playspeed = clamp_playspeed(leading_decimal(value));
        settings.speed_given = true;
        break;
    case 'j': settings.opt_joystick = leading_int(value); break;
    case 'k': settings.preset = value; break;
    case 'g': settings.opt_gauge = gauge_option(value); break;
    case 'K':
        settings.leftkeys = value;
        settings.rightkeys = option_argument(at, "", letter);
        break;
    }
}

bool takes_argument(char letter) { return std::string_view("agjkK").find(letter) != std::string_view::npos; }

// Handles the option letters of one argument, left to right. An option that
// takes an argument ends the argument.
void parse_short_options(cursor& at, const char* letters) {
    for (const char* p = letters; *p; ++p) {
        const char c = *p;
        switch (c) {
        case 'h': usage(); std::exit(1);
        case 'V': print_version();
        case 'v': settings.opt_mode = 1; break;
        case 'x': settings.opt_mode = 2; break;
        case 'X': settings.opt_mode = 2; settings.opt_bga = 2; break;
        case 'w': settings.opt_fullscreen = 0; break;
        case 'q': settings.opt_showinfo = 0; break;
        case 'm': settings.opt_modf = 1; break;
        case 's': settings.opt_modf = 2; break;
        case 'S': settings.opt_modf = 3; break;
        case 'r': settings.opt_modf = 4; break;
        case 'R': settings.opt_modf = 5; break;
        case 'B': settings.opt_bga = 2; break;
        case 'M': settings.opt_bga = 1; break;
        case ' ': break;  // --fullscreen, --info, --bga, --movie: the defaults
        case '1': case '2': case '3': case '4': case '5':
        case '6': case '7': case '8': case '9':
            settings.playspeed = c - '0';
            settings.speed_given = true;
            break;
        case 'a': case 'g': case 'j': case 'k': case 'K':
            apply_option_argument(at, c, option_argument(at, p + 1, c));
            return;
        default:
            die("Invalid option: -%c", c);
        }
    }
}

// A long option, alone or, for one that takes an argument, with the argument
// after "=" (--speed=2.5, --preset=7; --key-spec=LEFT RIGHT takes the right
// specification from the next argument). "--preset=" gives an empty argument.
void parse_long_option(cursor& at, const char* arg) {
    const std::string_view text(arg);
    const size_t equals = text.find('=');
    const char letter = long_option_letter(text.substr(0, equals), arg);
    if (equals == std::string_view::npos) {
        const char letters[2] = {letter, '\0'};
        parse_short_options(at, letters);
    } else if (takes_argument(letter)) {
        apply_option_argument(at, letter, arg + equals + 1);
    } else {
        die("Invalid option: %s", arg);
    }
}

// The scroll options: long form only, "--name VALUE" or "--name=VALUE".
struct scroll_option {
    std::string_view name;
    int lo, hi;                      // the range of a number
    std::optional<int> settings_state::*number;  // null for --base-bpm
    const char* range;               // how the message names the range
};
constexpr std::array<scroll_option, 5> scroll_options = {{
    {"--duration", 100, 5000, &settings_state::duration_ms, "whole milliseconds from 100 to 5000"},
    {"--base-bpm", 0, 0, nullptr, "start, main, max or min"},
    {"--lane-cover", 0, 1000, &settings_state::lane_cover, "thousandths from 0 to 1000"},
    {"--lift", 0, 1000, &settings_state::lift, "thousandths from 0 to 1000"},
    {"--hidden", 0, 1000, &settings_state::hidden, "thousandths from 0 to 1000"},
}};
static_assert(scroll_options.size() == 5);

bool is_base_bpm_name(std::string_view v) { return v == "start" || v == "main" || v == "max" || v == "min"; }

void apply_scroll_option(const scroll_option& o, const char* value) {
    if (!o.number) {
        if (!is_base_bpm_name(value))
            die("Invalid value of the option %s: %s (%s)", std::string(o.name).c_str(), value, o.range);
        settings.base_bpm = value;
        return;
    }
    std::optional<int> n = whole_number_in(value, o.lo, o.hi);
    if (!n) die("Invalid value of the option %s: %s (%s)", std::string(o.name).c_str(), value, o.range);
    settings.*o.number = *n;
}

// Handles arg when it is a scroll option (taking the next argument as its
// value when it has no "="); false when it is none.
bool parse_scroll_option(cursor& at, const char* arg) {
    const std::string_view text(arg);
    for (const scroll_option& o : scroll_options) {
        if (!text.starts_with(o.name)) continue;
        const std::string_view rest = text.substr(o.name.size());
        if (rest.empty()) {
            if (at.i + 1 >= at.argc) die("No argument to the option %s", std::string(o.name).c_str());
            apply_scroll_option(o, at.argv[++at.i]);
            return true;
        }
        if (rest[0] != '=') continue;
        apply_scroll_option(o, arg + o.name.size() + 1);
        return true;
    }
    return false;
}

// A long option of one argument and no letter, as "--name VALUE" or
// "--name=VALUE"; false when arg is not that option.
bool long_value_option(cursor& at, const char* arg, std::string_view name, std::optional<std::string>& value) {
    const std::string_view text(arg);
    if (!text.starts_with(name) || (text.size() > name.size() && text[name.size()] != '=')) return false;
    if (text.size() > name.size()) value = std::string(text.substr(name.size() + 1));
    else if (at.i + 1 < at.argc) value = at.argv[++at.i];
    else die("No argument to the option %s", std::string(name).c_str());
    return true;
}

}  // namespace

void parse_options(int argc, char** argv) {
    cursor at{argc, argv, 1};
    for (; at.i < argc; ++at.i) {
        const char* arg = argv[at.i];
        if (arg[0] != '-') {
            if (!settings.bmspath) settings.bmspath = arg;
        } else if (std::string_view(arg) == "--") {
            if (!settings.bmspath && at.i + 1 < argc) settings.bmspath = argv[at.i + 1];
            return;
        } else if (std::string_view(arg) == "--calibrate") {
            settings.opt_calibrate = true;  // long form only, and not in the usage text
        } else if (std::string_view(arg).starts_with("--scan") && (arg[6] == '\0' || arg[6] == '=')) {
            // --scan DIR or --scan=DIR: long form only, no letter to share the table's rows
            if (arg[6] == '=') settings.scan_root = arg + 7;
            else if (at.i + 1 < argc) settings.scan_root = argv[++at.i];
            else die("No argument to the option --scan");
        } else if (std::string_view(arg).starts_with("--replay") && (arg[8] == '\0' || arg[8] == '=')) {
            // --replay WHICH or --replay=WHICH, long form only like --scan
            if (arg[8] == '=') settings.replay = arg + 9;
            else if (at.i + 1 < argc) settings.replay = argv[++at.i];
            else die("No argument to the option --replay");
        } else if (std::string_view(arg) == "--plays") {
            settings.opt_list_plays = true;
        } else if (parse_scroll_option(at, arg)) {
            // --duration, --base-bpm, --lane-cover, --lift, --hidden
        } else if (long_value_option(at, arg, "--add-table", settings.add_table) ||
                   long_value_option(at, arg, "--remove-table", settings.remove_table)) {
            // the difficulty tables: long forms only, like --scan
        } else if (std::string_view(arg) == "--update-tables") {
            settings.update_tables = true;
        } else if (std::string_view(arg) == "--tables") {
            settings.list_tables = true;
        } else if (arg[1] == '-') {
            parse_long_option(at, arg);
        } else {
            parse_short_options(at, arg + 1);  // a lone "-" has no letters
        }
    }
}

int usage() {
    std::fprintf(stderr, USAGE_FORMAT, VERSION, argv0.c_str());
    return 1;
}
