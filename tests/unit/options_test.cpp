// The option parser: arguments in, settings out; the fatal cases and the
// usage text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "shell/options.h"

namespace {

// Runs parse_options on a fresh state with "quorvelle" as argv[0].
void parse(const std::vector<std::string>& args) {
    // parse_options writes into the global settings, and a table runs many rows in one process.
    // Without this reset a later row would still hold the path or speed of an earlier one.
    settings = {};
    argv0 = "quorvelle";
    // storage owns the characters that argv points to, so it must be complete before the first
    // pointer is taken: a later insert could move the strings. It ends with this function, so what
    // a test reads afterwards must not point into argv.
    std::vector<std::string> storage = {"quorvelle"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() gives a writable, null-terminated char*, the form main receives its arguments in;
    // c_str() would give a const pointer that does not fit argv.
    for (std::string& s : storage) argv.push_back(s.data());
    // The closing null mirrors main, where argv[argc] is null. It is not counted: the argument
    // count passed below is storage.size(), one less than argv.size().
    argv.push_back(nullptr);
    parse_options(static_cast<int>(storage.size()), argv.data());
}

// Compares field by field with EXPECT, so one run reports each field that differs instead of
// stopping at the first. A new setting needs a line here, or the rows pass whatever value it
// takes. The scroll settings and speed_given are checked in their own test at the end.
void expect_settings(const settings_state& got, const settings_state& want) {
    EXPECT_EQ(got.bmspath, want.bmspath);
    EXPECT_EQ(got.opt_mode, want.opt_mode);
    EXPECT_EQ(got.opt_bga, want.opt_bga);
    EXPECT_EQ(got.opt_modf, want.opt_modf);
    EXPECT_EQ(got.opt_fullscreen, want.opt_fullscreen);
    EXPECT_EQ(got.opt_showinfo, want.opt_showinfo);
    EXPECT_EQ(got.opt_joystick, want.opt_joystick);
    // Speeds come from parsed decimal text, so they are compared as doubles with a tolerance of a
    // few units in the last place, enough for values such as 0.1.
    EXPECT_DOUBLE_EQ(got.playspeed, want.playspeed);
    EXPECT_EQ(got.preset, want.preset);
    EXPECT_EQ(got.leftkeys, want.leftkeys);
    EXPECT_EQ(got.rightkeys, want.rightkeys);
    EXPECT_EQ(got.opt_gauge, want.opt_gauge);
}

// A regex matching exactly text and a line feed on the standard error stream.
std::string whole_line(const std::string& text) {
    // A plain regex given to a death test may match anywhere in the output. The anchors here and
    // at the end make it cover the whole stream, so an extra line before or after the message
    // fails the test.
    std::string re = "^";
    for (char c : text) {
        // Characters with a meaning in a regex get a backslash. The gauge message holds "(classic,
        // ... or hazard)": unescaped, the parentheses would form a group and the literal ones in
        // the output would not match.
        if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos) re += '\\';
        re += c;
    }
    return re + "\n$";
}

// Reads the bytes unchanged, line ends included, because the text is compared exactly. A file that
// cannot be opened gives an empty string, so a missing one shows up as a failed comparison and not
// as an error of its own.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps two pieces of process-wide state in order. The empty DISPLAY is inherited by the child
// processes of the death tests, where the fatal paths run. The settings are put back to their
// defaults afterwards, so no other test in the program starts from the last parsed row.
class Options : public testing::Test {
protected:
    void SetUp() override { setenv("DISPLAY", "", 1); }  // no fatal box may open
    void TearDown() override { settings = {}; }
};

}  // namespace

// Each row lists only its differences from the defaults, so a side effect on another compared
// field fails too. Among options that set the same field the last one wins; among paths the first
// one wins, and an empty argument counts as a path.
TEST_F(Options, ArgumentsToSettings) {
    // The speed rows share one rule: text without a leading number, and a number that is zero or
    // negative, gives 1; a positive one is then held within 0.1 to 99. So "-3" gives 1, "0.05"
    // gives 0.1, and "150" and "1e999" give 99, while "2.5x" is read up to the x.
    struct row {
        const char* what;
        std::vector<std::string> args;
        // A plain function pointer is enough because the lambdas capture nothing; a lambda with a
        // capture would not convert to it.
        void (*want)(settings_state&);  // what the row changes from the defaults
    };
    // Letters after one dash are read left to right until one takes an argument, which swallows
    // the rest. In "-79" both digits are options, so 7 is replaced by 9. In "-ak" the k is the
    // speed text, no number, hence speed 1, and the "2" that follows becomes the path. An option
    // with two arguments takes the missing ones from the next arguments: "-Kleft" "right", or
    // "--key-spec=16s 11a" followed by an empty string.
    const row rows[] = {
        {"no arguments", {}, [](settings_state&) {}},
        {"separate speed", {"-a", "2", "song.bms"}, [](settings_state& s) { s.bmspath = "song.bms"; s.playspeed = 2.0; }},
        {"glued speed after the path", {"song.bms", "-a2"}, [](settings_state& s) { s.bmspath = "song.bms"; s.playspeed = 2.0; }},
        {"speed 2.5", {"-a2.5"}, [](settings_state& s) { s.playspeed = 2.5; }},
        {"speed 0 gives 1", {"-a", "0"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"speed abc gives 1", {"-a", "abc"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"speed 0.05 gives 0.1", {"-a", "0.05"}, [](settings_state& s) { s.playspeed = 0.1; }},
        {"speed 0.1 kept", {"-a", "0.1"}, [](settings_state& s) { s.playspeed = 0.1; }},
        {"speed 99 kept", {"-a", "99"}, [](settings_state& s) { s.playspeed = 99.0; }},
        {"speed 150 gives 99", {"-a", "150"}, [](settings_state& s) { s.playspeed = 99.0; }},
        {"speed -3 gives 1", {"-a", "-3"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"speed number prefix", {"-a", "2.5x"}, [](settings_state& s) { s.playspeed = 2.5; }},
        {"speed blanks and exponent", {"-a", " 1e1"}, [](settings_state& s) { s.playspeed = 10.0; }},
        {"speed point first", {"-a", ".5"}, [](settings_state& s) { s.playspeed = 0.5; }},
        {"speed dangling exponent", {"-a", "3e"}, [](settings_state& s) { s.playspeed = 3.0; }},
        {"speed overflowing exponent", {"-a", "1e999"}, [](settings_state& s) { s.playspeed = 99.0; }},
        {"speed nan is no number", {"-a", "nan"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"speed inf is no number", {"-a", "inf"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"speed hex reads its 0", {"-a", "0x10"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"digit 7", {"-7"}, [](settings_state& s) { s.playspeed = 7.0; }},
        {"digits: last wins", {"-79"}, [](settings_state& s) { s.playspeed = 9.0; }},
        {"a digit after -a: last wins", {"-a", "0.05", "-1"}, [](settings_state& s) { s.playspeed = 1.0; }},
        {"combined -vw", {"-vw"}, [](settings_state& s) { s.opt_mode = 1; s.opt_fullscreen = 0; }},
        {"--fullscreen restates nothing", {"-w", "--fullscreen"}, [](settings_state& s) { s.opt_fullscreen = 0; }},
        {"-B then -M", {"-B", "-M"}, [](settings_state& s) { s.opt_bga = 1; }},
        {"-M then -B", {"-MB"}, [](settings_state& s) { s.opt_bga = 2; }},
        {"-X", {"-X"}, [](settings_state& s) { s.opt_mode = 2; s.opt_bga = 2; }},
        {"-x then -v", {"-xv"}, [](settings_state& s) { s.opt_mode = 1; }},
        {"-q", {"-q"}, [](settings_state& s) { s.opt_showinfo = 0; }},
        {"modifiers: last wins", {"-m", "-s"}, [](settings_state& s) { s.opt_modf = 2; }},
        {"-S", {"-S"}, [](settings_state& s) { s.opt_modf = 3; }},
        {"-r", {"-r"}, [](settings_state& s) { s.opt_modf = 4; }},
        {"-R", {"-R"}, [](settings_state& s) { s.opt_modf = 5; }},
        {"-m", {"-m"}, [](settings_state& s) { s.opt_modf = 1; }},
        {"key spec and path", {"-K", "left", "right", "x.bms"},
         [](settings_state& s) { s.bmspath = "x.bms"; s.leftkeys = "left"; s.rightkeys = "right"; }},
        {"key spec glued", {"-Kleft", "right"}, [](settings_state& s) { s.leftkeys = "left"; s.rightkeys = "right"; }},
        {"preset glued", {"-kpms"}, [](settings_state& s) { s.preset = "pms"; }},
        {"preset separate", {"-k", "pms", "a.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; s.preset = "pms"; }},
        {"preset after a flag", {"-vkpms"}, [](settings_state& s) { s.opt_mode = 1; s.preset = "pms"; }},
        {"an argument ends the letters", {"-kv", "x.bms"}, [](settings_state& s) { s.bmspath = "x.bms"; s.preset = "v"; }},
        {"speed takes the rest", {"-ak", "2"}, [](settings_state& s) { s.bmspath = "2"; s.playspeed = 1.0; }},
        {"joystick abc is 0", {"-j", "abc"}, [](settings_state& s) { s.opt_joystick = 0; }},
        {"joystick glued", {"-j1"}, [](settings_state& s) { s.opt_joystick = 1; }},
        {"joystick negative", {"-j", "-5"}, [](settings_state& s) { s.opt_joystick = -5; }},
        {"joystick saturates", {"-j", "99999999999"}, [](settings_state& s) { s.opt_joystick = INT_MAX; }},
        {"-- then a dashed path", {"--", "-odd.bms"}, [](settings_state& s) { s.bmspath = "-odd.bms"; }},
        {"-- last leaves no path", {"--"}, [](settings_state&) {}},
        {"-- ignores what follows", {"--", "x.bms", "-v", "y.bms"}, [](settings_state& s) { s.bmspath = "x.bms"; }},
        {"-- keeps an earlier path", {"a.bms", "--", "b.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; }},
        {"first path wins", {"first.bms", "second.bms"}, [](settings_state& s) { s.bmspath = "first.bms"; }},
        {"lone - is ignored", {"-", "song.bms"}, [](settings_state& s) { s.bmspath = "song.bms"; }},
        {"an empty argument is a path", {"", "song.bms"}, [](settings_state& s) { s.bmspath = ""; }},
        {"--speed", {"--speed", "3.5"}, [](settings_state& s) { s.playspeed = 3.5; }},
        {"--autoplay", {"--autoplay"}, [](settings_state& s) { s.opt_mode = 1; }},
        {"--exclusive", {"--exclusive"}, [](settings_state& s) { s.opt_mode = 2; }},
        {"--sound-only", {"--sound-only"}, [](settings_state& s) { s.opt_mode = 2; s.opt_bga = 2; }},
        {"--windowed", {"--windowed"}, [](settings_state& s) { s.opt_fullscreen = 0; }},
        {"--no-fullscreen", {"--no-fullscreen"}, [](settings_state& s) { s.opt_fullscreen = 0; }},
        {"--info restates nothing", {"-q", "--info"}, [](settings_state& s) { s.opt_showinfo = 0; }},
        {"--no-info", {"--no-info"}, [](settings_state& s) { s.opt_showinfo = 0; }},
        {"--mirror", {"--mirror"}, [](settings_state& s) { s.opt_modf = 1; }},
        {"--shuffle", {"--shuffle"}, [](settings_state& s) { s.opt_modf = 2; }},
        {"--shuffle-ex", {"--shuffle-ex"}, [](settings_state& s) { s.opt_modf = 3; }},
        {"--random", {"--random"}, [](settings_state& s) { s.opt_modf = 4; }},
        {"--random-ex", {"--random-ex"}, [](settings_state& s) { s.opt_modf = 5; }},
        {"--preset", {"--preset", "pms"}, [](settings_state& s) { s.preset = "pms"; }},
        {"--key-spec", {"--key-spec", "l", "r"}, [](settings_state& s) { s.leftkeys = "l"; s.rightkeys = "r"; }},
        {"--bga restates nothing", {"-B", "--bga"}, [](settings_state& s) { s.opt_bga = 2; }},
        {"--no-bga", {"--no-bga"}, [](settings_state& s) { s.opt_bga = 2; }},
        {"--movie restates nothing", {"-M", "--movie"}, [](settings_state& s) { s.opt_bga = 1; }},
        {"--no-movie", {"--no-movie"}, [](settings_state& s) { s.opt_bga = 1; }},
        {"--joystick", {"--joystick", "3"}, [](settings_state& s) { s.opt_joystick = 3; }},
        // Long options that take an argument also take it after "=".
        {"--speed=2.5", {"--speed=2.5", "a.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; s.playspeed = 2.5; }},
        {"--speed= clamps like -a", {"--speed=150"}, [](settings_state& s) { s.playspeed = 99.0; }},
        {"--speed= empty gives 1", {"--speed=", "a.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; s.playspeed = 1.0; }},
        {"--preset=7", {"--preset=7"}, [](settings_state& s) { s.preset = "7"; }},
        {"--preset= empty", {"--preset=", "a.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; s.preset = ""; }},
        {"--preset=a=b keeps the rest", {"--preset=a=b"}, [](settings_state& s) { s.preset = "a=b"; }},
        {"--joystick=0", {"--joystick=0"}, [](settings_state& s) { s.opt_joystick = 0; }},
        {"--key-spec=LEFT RIGHT", {"--key-spec=16s 11a", "", "x.bms"},
         [](settings_state& s) { s.bmspath = "x.bms"; s.leftkeys = "16s 11a"; s.rightkeys = ""; }},
        {"= form then separate form: last wins", {"--speed=2", "--speed", "3"}, [](settings_state& s) { s.playspeed = 3.0; }},
        {"--gauge hard", {"--gauge", "hard", "a.bms"}, [](settings_state& s) { s.bmspath = "a.bms"; s.opt_gauge = GAUGE_HARD; }},
        {"--gauge=ex-hard", {"--gauge=ex-hard"}, [](settings_state& s) { s.opt_gauge = GAUGE_EX_HARD; }},
        {"-g glued, after a flag", {"-vgassist-easy"}, [](settings_state& s) { s.opt_mode = 1; s.opt_gauge = GAUGE_ASSIST_EASY; }},
        {"-g classic is given", {"-g", "classic"}, [](settings_state& s) { s.opt_gauge = GAUGE_CLASSIC; }},
        {"-g: last wins", {"-g", "easy", "-ghazard"}, [](settings_state& s) { s.opt_gauge = GAUGE_HAZARD; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // want starts from the same defaults that parse resets the global to, so the row's
        // function has to set just what its arguments change.
        settings_state want;
        r.want(want);
        parse(r.args);
        expect_settings(settings, want);
    }
}

// Long names must match exactly: "--spee" is not completed and "--Help" differs by case. An
// unknown long option is quoted whole, with its "=" part, but a bad letter in a group is named
// alone, so "-vz" reports -z. A missing argument is reported under the short letter even for the
// long form: "--speed" names -a.
TEST_F(Options, MalformedOptionsDie) {
    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    // -K needs two arguments, so "--key-spec=left" supplies the first and still dies for want of
    // the second. In the last row the empty gauge name stands between two blanks, which is why the
    // expected message has a double space.
    const row rows[] = {
        {{"-0"}, "Invalid option: -0"},
        {{"-vz", "song.bms"}, "Invalid option: -z"},
        {{"--autoplay=1"}, "Invalid option: --autoplay=1"},  // takes no argument
        {{"--help="}, "Invalid option: --help="},
        {{"--speedy=2"}, "Invalid option: --speedy=2"},
        {{"--=2"}, "Invalid option: --=2"},
        {{"--key-spec=left"}, "No argument to the option -K"},
        {{"--Help"}, "Invalid option: --Help"},
        {{"--spee", "2"}, "Invalid option: --spee"},
        {{"---"}, "Invalid option: ---"},
        {{"-a"}, "No argument to the option -a"},
        {{"song.bms", "--speed"}, "No argument to the option -a"},
        {{"--preset"}, "No argument to the option -k"},
        {{"-j"}, "No argument to the option -j"},
        {{"--joystick"}, "No argument to the option -j"},
        {{"-K"}, "No argument to the option -K"},
        {{"-K", "left"}, "No argument to the option -K"},
        {{"-Kleft"}, "No argument to the option -K"},
        {{"--key-spec", "left"}, "No argument to the option -K"},
        {{"-g"}, "No argument to the option -g"},
        {{"--gauge=HARD"}, "Invalid gauge: HARD (classic, assist-easy, easy, normal, hard, ex-hard or hazard)"},
        {{"-g", ""}, "Invalid gauge:  (classic, assist-easy, easy, normal, hard, ex-hard or hazard)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        // EXPECT_EXIT runs parse in a child process, so the exit does not end the test program and
        // the child's settings do not come back here. If parse returned instead of exiting, the
        // check would fail.
        EXPECT_EXIT(parse(r.args), testing::ExitedWithCode(1), whole_line(r.message));
    }
}

// Help and version act as soon as they are met, so the first one decides and later arguments are
// not looked at: "-hV" exits with 1 and "-Vh" with 0, and the invalid -0 after --help or --version
// raises no complaint.
TEST_F(Options, HelpAndVersionEndTheProgram) {
    struct row {
        std::vector<std::string> args;
        int status;
        // Used as a regex directly, not through whole_line, so the dots of the version are escaped
        // by hand. The help pattern covers just the first line of the text; "^$" demands that the
        // error stream stays empty.
        const char* stderr_regex;
    };
    const row rows[] = {
        {{"-h"}, 1, "^Quorvelle 2\\.0\\.0 alpha 2 -- the simple BMS player\n"},
        {{"--help", "-0"}, 1, "^Quorvelle 2\\.0\\.0 alpha 2 -- the simple BMS player\n"},
        {{"-hV"}, 1, "^Quorvelle 2\\.0\\.0 alpha 2 -- the simple BMS player\n"},
        {{"-V"}, 0, "^$"},
        {{"-Vh"}, 0, "^$"},
        {{"--version", "-0", "--speed"}, 0, "^$"},
        {{"-vV"}, 0, "^$"},
    };
    for (const row& r : rows) {
        // The first argument names the row in a failure, so a row must have at least one.
        SCOPED_TRACE(r.args[0]);
        EXPECT_EXIT(parse(r.args), testing::ExitedWithCode(r.status), r.stderr_regex);
    }
}

TEST_F(Options, UsageTextIsExact) {
    // usage is called directly here, without parse, so argv0 has to be set by the test itself.
    argv0 = "quorvelle";
    // usage returns its status instead of exiting, so its output can be captured in this process
    // without a death test. The capture must begin before the call and ends when the text is
    // fetched.
    testing::internal::CaptureStderr();
    int status = usage();
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // The comparison is byte for byte, so a change to the usage text needs the same change in
    // usage.txt.
    EXPECT_EQ(text, read_file(std::string(QUORVELLE_FIXTURES) + "/usage.txt"));
}

// Mixes the separate and the "=" form and uses both ends of the 0 to 1000 range, which are allowed
// values. The later calls of parse start afresh, so the duration of 500 must be gone after the
// second one.
TEST_F(Options, ScrollOptionsTakeTheirValuesWithinTheirRanges) {
    parse({"--duration", "500", "--base-bpm=max", "--lane-cover", "0", "--lift=1000", "--hidden", "250", "a.bms"});
    EXPECT_EQ(settings.duration_ms, 500);
    EXPECT_EQ(settings.base_bpm, "max");
    EXPECT_EQ(settings.lane_cover, 0);
    EXPECT_EQ(settings.lift, 1000);
    EXPECT_EQ(settings.hidden, 250);
    EXPECT_EQ(settings.bmspath, "a.bms");
    // A duration does not count as a speed: the flag is set by a speed option alone, whether -a or
    // a single digit such as -3, as the next two calls show.
    EXPECT_FALSE(settings.speed_given);
    parse({"-a", "2", "a.bms"});
    EXPECT_TRUE(settings.speed_given);
    EXPECT_FALSE(settings.duration_ms);
    parse({"-3"});
    EXPECT_TRUE(settings.speed_given);

    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    // These options are stricter than -a. A value outside the range ends the program instead of
    // being clamped, and the whole text must be a plain integer: "500ms" and "1e3" are refused,
    // where -a would read the number at the front. With no short letter to name, a missing
    // argument is reported under the long name.
    const row rows[] = {
        {{"--duration", "0"}, "Invalid value of the option --duration: 0 (whole milliseconds from 100 to 5000)"},
        {{"--duration=5001"}, "Invalid value of the option --duration: 5001 (whole milliseconds from 100 to 5000)"},
        {{"--duration", "fast"}, "Invalid value of the option --duration: fast (whole milliseconds from 100 to 5000)"},
        {{"--duration=500ms"}, "Invalid value of the option --duration: 500ms (whole milliseconds from 100 to 5000)"},
        {{"--duration"}, "No argument to the option --duration"},
        {{"--lane-cover", "2000"}, "Invalid value of the option --lane-cover: 2000 (thousandths from 0 to 1000)"},
        {{"--lift=-1"}, "Invalid value of the option --lift: -1 (thousandths from 0 to 1000)"},
        {{"--hidden", "1e3"}, "Invalid value of the option --hidden: 1e3 (thousandths from 0 to 1000)"},
        {{"--base-bpm", "median"}, "Invalid value of the option --base-bpm: median (start, main, max or min)"},
        {{"--base-bpm="}, "Invalid value of the option --base-bpm:  (start, main, max or min)"},
        {{"--durations=5"}, "Invalid option: --durations=5"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        // The parse calls above leave their values in settings, but parse resets them in the child
        // too, so the rows do not depend on what ran before.
        EXPECT_EXIT(parse(r.args), testing::ExitedWithCode(1), whole_line(r.message));
    }
}
