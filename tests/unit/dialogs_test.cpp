// The desktop dialogs against stand-in helper programs: a shell script named
// zenity, kdialog or xmessage in a PATH of its own records its arguments and
// input and answers as the row says. No real dialog ever opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the dialog functions against a fake desktop made of files and environment variables. A test
// installs the script under a helper's name in the scratch bin directory, builds a desktop object
// that sets DISPLAY, PATH and the FAKE_ variables, then calls the function under test, whose child
// process inherits that environment. The script logs its own path and arguments, saves its
// standard input, prints FAKE_OUTPUT and exits with FAKE_STATUS. The test then compares the
// returned value and the saved files with what it expects.
constexpr char FAKE_HELPER[] =
    "#!/bin/sh\n"
    "printf '[%s]\\n' \"$0\" > \"$FAKE_LOG\"\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$FAKE_LOG\"; done\n"
    "/bin/cat > \"$FAKE_STDIN\"\n"
    "printf '%s' \"$FAKE_OUTPUT\"\n"
    "exit \"${FAKE_STATUS:-0}\"\n";

// Sets an environment variable for the scope, then puts the old value back.
struct env_guard {
    std::string name;
    // Empty when the variable was unset, which is not the same as set to "": the destructor then
    // removes the variable instead of leaving an empty one.
    std::optional<std::string> old;
    env_guard(const char* n, const std::string& value) : name(n) {
        // Copied before setenv, since the pointer from getenv may not outlive the change.
        if (const char* v = std::getenv(n)) old = v;
        setenv(n, value.c_str(), 1);
    }
    env_guard(const env_guard&) = delete;
    env_guard& operator=(const env_guard&) = delete;
    ~env_guard() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Moves into a directory for the scope, then back.
struct cwd_guard {
    // Initialised before the constructor body runs, so it holds the directory from before the
    // move.
    fs::path old = fs::current_path();
    explicit cwd_guard(const fs::path& dir) { fs::current_path(dir); }
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;
    ~cwd_guard() { fs::current_path(old); }
};

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file; ran() is
    // what tells a missing log apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log line of each argument, as the stand-in writes them.
std::string logged(const std::vector<std::string>& args) {
    // {"/x/zenity", "--error"} gives "[/x/zenity]\n[--error]\n". The brackets show where each
    // argument ends, so an empty one or one with line feeds inside still compares exactly.
    std::string text;
    for (const std::string& a : args) text += "[" + a + "]\n";
    return text;
}

class Dialogs : public testing::Test {
protected:
    scratch_dir scratch{"dialogs"};
    // Initialised from scratch, so it must stay declared after it.
    fs::path dir = scratch.path;

    void SetUp() override { fs::create_directory(dir / "bin"); }

    // Installs the stand-in under the name of a helper program.
    std::string install(const char* name) {
        fs::path path = dir / "bin" / name;
        // The temporary stream closes at the end of the statement, so the script is whole on disk
        // before anything runs it.
        std::ofstream(path) << FAKE_HELPER;
        // A file made by ofstream has no execute permission, and without it the script could not
        // be started.
        fs::permissions(path, fs::perms::owner_all);
        // The same full path reaches the script as $0, so tests expect it as the first log line.
        return path.string();
    }
    // Holds the latest run only: the script's first printf truncates the file, so loops need not
    // delete it between calls.
    std::string log() const { return read_file(dir / "log"); }
    std::string input() const { return read_file(dir / "stdin"); }
    bool ran() const { return fs::exists(dir / "log"); }

    // The environment of one call: a display, a PATH holding only the
    // stand-ins, and the stand-in's answer.
    struct desktop {
        // Each guard restores its variable when the desktop goes out of scope, so the object must
        // outlive the call being tested.
        env_guard display, path, log, stdin_file, output, status;
        // PATH is replaced, not extended, so real helpers on the machine cannot be found. That is
        // also why the script calls cat by its full path.
        desktop(const Dialogs& t, const char* display_value, const std::string& out, int exit_status)
            : display("DISPLAY", display_value),
              path("PATH", (t.dir / "bin").string()),
              log("FAKE_LOG", (t.dir / "log").string()),
              stdin_file("FAKE_STDIN", (t.dir / "stdin").string()),
              output("FAKE_OUTPUT", out),
              status("FAKE_STATUS", std::to_string(exit_status)) {}
    };
};

// Letters in the patterns match either case (GTK alone would not).
const std::vector<std::string> ZENITY_FILTERS = {
    "--file-filter=All Be-Music Source File (*.bms;*.bme;*.bml;*.pms) | "
    "*.[bB][mM][sS] *.[bB][mM][eE] *.[bB][mM][lL] *.[pP][mM][sS]",
    "--file-filter=Be-Music Source File (*.bms) | *.[bB][mM][sS]",
    "--file-filter=Extended Be-Music Source File (*.bme) | *.[bB][mM][eE]",
    "--file-filter=Longnote Be-Music Source File (*.bml) | *.[bB][mM][lL]",
    "--file-filter=Po-Mu Source File (*.pms) | *.[pP][mM][sS]",
    "--file-filter=bmson chart (*.bmson) | *.[bB][mM][sS][oO][nN]",
    "--file-filter=All Files (*.*) | *.*",
};

}  // namespace

TEST_F(Dialogs, NothingRunsWithoutADisplay) {
    // The helper is installed and its answer is a good one, so only the empty DISPLAY can be what
    // stops it.
    install("zenity");
    desktop env(*this, "", "/music/song.bms\n", 0);
    EXPECT_EQ(choose_chart_file(), std::nullopt);
    show_fatal_box("memory error");
    EXPECT_FALSE(ran());
}

// The chooser opens in the current directory: a name ending in '/'.
TEST_F(Dialogs, ZenityChooserArgumentsAndAnswers) {
    const std::string zenity = install("zenity");
    // Symbolic links are resolved here because the system's name for the current directory has
    // them resolved too, and the expected --filename must match it. The space in the name shows
    // that the path stays one argument.
    const fs::path songs = fs::canonical(dir) / "my songs";
    fs::create_directory(songs);
    cwd_guard in_songs(songs);
    std::vector<std::string> args = {zenity, "--file-selection", "--title", "Choose a file to play",
                                     "--filename=" + songs.string() + "/"};
    args.insert(args.end(), ZENITY_FILTERS.begin(), ZENITY_FILTERS.end());

    struct row {
        const char* what;
        std::string output;
        int status;
        std::optional<std::string> want;
    };
    // 600 characters: the slash and 599 letters. The last row expects the slash and the first 510
    // letters.
    const std::string long_path = "/" + std::string(599, 'p');
    // Both status and output count: status 5 discards a path that was printed, and status 0 with
    // only a line feed is still no choice. The closing line feed is dropped, while spaces inside
    // the name stay.
    const row rows[] = {
        {"chosen", "/music/my song.bms\n", 0, "/music/my song.bms"},
        {"no line feed", "/music/a.bme", 0, "/music/a.bme"},
        {"cancelled", "", 1, std::nullopt},
        {"failed with output", "/music/a.bms\n", 5, std::nullopt},
        {"confirmed but empty", "\n", 0, std::nullopt},
        {"cut to 511", long_path + "\n", 0, long_path.substr(0, 511)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        desktop env(*this, ":0", r.output, r.status);
        EXPECT_EQ(choose_chart_file(), r.want);
        EXPECT_EQ(log(), logged(args));
    }
}

TEST_F(Dialogs, KdialogChooserWhenNoZenity) {
    const std::string kdialog = install("kdialog");
    const fs::path songs = fs::canonical(dir) / "songs";
    fs::create_directory(songs);
    cwd_guard in_songs(songs);
    desktop env(*this, ":0", "/music/b.pms\n", 0);
    EXPECT_EQ(choose_chart_file(), "/music/b.pms");
    // kdialog gets all filters as one argument, one per line, with the patterns before the bar and
    // the label after it; zenity gets an option per filter with the label first.
    const std::string filters =
        "*.bms *.bme *.bml *.pms|All Be-Music Source File (*.bms;*.bme;*.bml;*.pms)\n"
        "*.bms|Be-Music Source File (*.bms)\n"
        "*.bme|Extended Be-Music Source File (*.bme)\n"
        "*.bml|Longnote Be-Music Source File (*.bml)\n"
        "*.pms|Po-Mu Source File (*.pms)\n"
        "*.bmson|bmson chart (*.bmson)\n"
        "*.*|All Files (*.*)";
    EXPECT_EQ(log(), logged({kdialog, "--getopenfilename", songs.string() + "/", filters,
                             "--title", "Choose a file to play"}));
}

// A current directory that no longer exists has no name: the helpers open
// where they like.
TEST_F(Dialogs, ChooserWithoutACurrentDirectory) {
    const std::string zenity = install("zenity");
    fs::create_directory(dir / "gone");
    // The directory must be entered before it is removed; afterwards the process stands in a
    // directory without a path.
    cwd_guard in_gone(dir / "gone");
    fs::remove(dir / "gone");
    desktop env(*this, ":0", "/music/a.bms\n", 0);
    EXPECT_EQ(choose_chart_file(), "/music/a.bms");
    // No --filename is expected here, unlike in the other zenity test.
    std::vector<std::string> args = {zenity, "--file-selection", "--title", "Choose a file to play"};
    args.insert(args.end(), ZENITY_FILTERS.begin(), ZENITY_FILTERS.end());
    EXPECT_EQ(log(), logged(args));
}

TEST_F(Dialogs, NoChooserInstalled) {
    // A good answer is set, but bin is empty, so there is no script to give it.
    desktop env(*this, ":0", "/music/a.bms\n", 0);
    EXPECT_EQ(choose_chart_file(), std::nullopt);
}

TEST_F(Dialogs, FatalBoxPrefersZenityThenKdialogThenXmessage) {
    // The message goes through literally: markup and a leading dash included.
    const std::string message = "-<b>Couldn't load BMS file: a&b.bms</b>";
    // Helpers are added from the least preferred to the most and stay installed, so each block
    // shows the newcomer winning over those before it.
    const std::string xmessage = install("xmessage");
    {
        desktop env(*this, ":0", "", 0);
        show_fatal_box(message);
        EXPECT_EQ(log(), logged({xmessage, "-title", "Quorvelle 2.0.0 alpha 2", "-buttons", "OK",
                                 "-file", "-"}));
        // xmessage reads its text from standard input ("-file -"), so the message is looked for
        // there and not among the arguments.
        EXPECT_EQ(input(), message);
    }
    const std::string kdialog = install("kdialog");
    {
        desktop env(*this, ":0", "", 0);
        show_fatal_box(message);
        EXPECT_EQ(log(), logged({kdialog, "--error", message, "--title", "Quorvelle 2.0.0 alpha 2"}));
    }
    const std::string zenity = install("zenity");
    {
        desktop env(*this, ":0", "", 1);  // closed with the window's button
        show_fatal_box(message);
        EXPECT_EQ(log(), logged({zenity, "--error", "--no-markup", "--title=Quorvelle 2.0.0 alpha 2",
                                 "--text=" + message}));
        // The script rewrites this file on every run, so the text xmessage received earlier is
        // gone.
        EXPECT_EQ(input(), "");
    }
}

TEST_F(Dialogs, FindInPathSkipsWhatCannotRun) {
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    fs::create_directory(dir / "a" / "tool");               // a directory
    std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";     // not executable
    fs::path good = dir / "c" / "tool";
    fs::create_directory(dir / "c");
    std::ofstream(good) << "#!/bin/sh\nexit 7\n";
    fs::permissions(good, fs::perms::owner_all);
    // The entries are a, an empty one, b and c; the search has to pass over the first three to
    // reach c/tool.
    env_guard path("PATH", (dir / "a").string() + "::" + (dir / "b").string() + ":" +
                               (dir / "c").string());
    EXPECT_EQ(find_in_path("tool"), good.string());
    EXPECT_EQ(find_in_path("missing"), std::nullopt);

    auto result = run_program({good.string()}, "", true);
    ASSERT_TRUE(result.has_value());
    // This is the script's exit code, not the raw wait status, which would be 7 * 256 = 1792.
    EXPECT_EQ(result->status, 7);
    // A program that cannot be executed gives no result at all, rather than a result with some
    // failing status.
    EXPECT_FALSE(run_program({(dir / "b" / "tool").string()}, "", false).has_value());
}

TEST_F(Dialogs, BoxIsAvailableOnlyWithADisplayAndAHelper) {
    {
        desktop env(*this, ":0", "", 0);
        EXPECT_FALSE(fatal_box_available());
    }
    install("xmessage");
    {
        desktop env(*this, "", "", 0);
        EXPECT_FALSE(fatal_box_available());
    }
    desktop env(*this, ":0", "", 0);
    EXPECT_TRUE(fatal_box_available());
    // Asking whether a box is available must not start the helper.
    EXPECT_FALSE(ran());
}

// A full-screen window would hold the keyboard and the pointer away from the
// box, so die closes SDL's video before showing it.
TEST_F(Dialogs, DieClosesTheWindowBeforeTheBox) {
    install("zenity");
    // The statement runs in a child process, so its SDL, environment and exit handler never touch
    // the test program. Status 2 for a failed SDL_Init differs from the 1 expected of die, so it
    // fails the test.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (SDL_Init(SDL_INIT_VIDEO) < 0) std::exit(2);
            desktop env(*this, ":0", "", 0);
            std::atexit([] {
                // Runs while die is ending the process, and so reports the state die left the
                // video in.
                std::fprintf(stderr, "video %s\n", SDL_WasInit(SDL_INIT_VIDEO) ? "open" : "closed");
            });
            die("memory error");
        },
        testing::ExitedWithCode(1), "^memory error\nvideo closed\n$");
    // The child wrote the log to disk, so the parent can see that the box was shown.
    EXPECT_TRUE(ran());
}
