// The ways the process ends: die (message cut to 511 characters, status 1,
// atexit handlers run), warn, and check_exit's quit requests while loading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <SDL.h>

#include "platform/errors.h"
#include "shell/options.h"
#include "platform/quit.h"

namespace {

std::string fatal_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_fatal_message(format, args);
    va_end(args);
    return message;
}

class Exits : public testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", "", 1);  // die must not wait on a box
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        settings = {};
    }
    void TearDown() override { settings = {}; }
};

}  // namespace

TEST_F(Exits, FatalMessageIsCutTo511Characters) {
    struct row { const char* what; std::string text; std::string want; };
    const row rows[] = {
        {"short", "memory error", "memory error"},
        {"empty", "", ""},
        {"511 kept", std::string(511, 'a'), std::string(511, 'a')},
        {"512 cut", std::string(512, 'a'), std::string(511, 'a')},
        {"600 cut", std::string(511, 'a') + std::string(89, 'b'), std::string(511, 'a')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(fatal_message("%s", r.text.c_str()), r.want);
    }
    EXPECT_EQ(fatal_message("Invalid option: -%c", '0'), "Invalid option: -0");
    EXPECT_EQ(fatal_message("%d%%", 50), "50%");
}

TEST_F(Exits, DieWritesTheCutMessageAndEndsWithStatus1) {
    const std::string message = std::string(511, 'a') + std::string(89, 'b');
    EXPECT_EXIT(die("%s", message.c_str()), testing::ExitedWithCode(1), "^a{511}\n$");
}

TEST_F(Exits, DieRunsTheExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("handler ran\n", stderr); });
            die("Couldn't load BMS file: %s", "x.bms");
        },
        testing::ExitedWithCode(1), "^Couldn't load BMS file: x\\.bms\nhandler ran\n$");
}

TEST_F(Exits, WarnWritesOneMarkedLine) {
    console = {};
    testing::internal::CaptureStderr();
    warn("Failed to load %s: %d", "a.wav", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Warning: Failed to load a.wav: 3\n");
}

// A warning after a self-overwriting line blanks it first, so it starts a
// line of its own; names in Shift-JIS are shown in UTF-8.
TEST_F(Exits, WarnStartsItsOwnLineAndShowsShiftJis) {
    console = {};
    const std::string blank = "\r" + std::string(72, ' ') + "\r";
    const std::string long_name(5000, 'x');
    testing::internal::CaptureStderr();
    std::fputs("\rLoading: a.wav", stderr);
    note_console_line_open();
    warn("failed to load sound #WAV01 (%s)", "\x83\x5c.wav");
    warn("second");
    warn("valid UTF-8 \xe9\x9f\xb3 and a bad byte \xff");
    warn("%s", long_name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\rLoading: a.wav" + blank + "*** Warning: failed to load sound #WAV01 (\xe3\x82\xbd.wav)\n"
              "*** Warning: second\n"
              "*** Warning: valid UTF-8 \xe9\x9f\xb3 and a bad byte \xff\n"
              "*** Warning: " + long_name + "\n");
    EXPECT_FALSE(console.line_open);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In a child process whose standard output and error are files: what is
// printed on the standard output while libraries are diverted lands on the
// standard error stream; the results on the real standard output.
TEST(Console, LibraryOutputIsDivertedFromTheStandardOutput) {
    const std::string out = testing::TempDir() + "diverted-out.txt";
    const std::string err = testing::TempDir() + "diverted-err.txt";
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        divert_library_output();
        std::printf("a library's message\n");
        std::fflush(stdout);
        const bool written = ::write(results_fd(), "results\n", 8) == 8;
        _exit(written ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(out), "results\n");
    EXPECT_EQ(slurp(err), "a library's message\n");
}

// check_exit in a child process of its own: SDL starts there, the row's events
// are queued, and a check_exit that returns leaves status 3.
TEST_F(Exits, CheckExitEndsOnQuitOrEscapeRelease) {
    struct row {
        const char* what;
        int opt_mode;
        Uint8 type;
        SDLKey key;
        int status;
        const char* stderr_regex;
    };
    const row rows[] = {
        {"window closed", 0, SDL_QUIT, SDLK_UNKNOWN, 0, "^$"},
        {"escape released", 1, SDL_KEYUP, SDLK_ESCAPE, 0, "^$"},
        {"escape pressed only", 0, SDL_KEYDOWN, SDLK_ESCAPE, 3, "^drained\n$"},
        {"other key released", 0, SDL_KEYUP, SDLK_a, 3, "^drained\n$"},
        {"exclusive clears the status line", 2, SDL_QUIT, SDLK_UNKNOWN, 0, "^\r {72}\r$"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EXIT(
            {
                if (SDL_Init(SDL_INIT_VIDEO) < 0) std::exit(2);
                settings.opt_mode = r.opt_mode;
                SDL_Event noise{};
                noise.type = SDL_MOUSEMOTION;
                SDL_PushEvent(&noise);
                SDL_Event event{};
                event.type = r.type;
                event.key.type = r.type;
                event.key.keysym.sym = r.key;
                SDL_PushEvent(&event);
                check_exit();
                SDL_Event left;
                std::fputs(SDL_PollEvent(&left) ? "not drained\n" : "drained\n", stderr);
                std::exit(3);
            },
            testing::ExitedWithCode(r.status), r.stderr_regex);
    }
}
