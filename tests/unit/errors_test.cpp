// The ways the process ends: die (message cut to 511 characters, status 1,
// atexit handlers run), warn, and check_exit's quit requests while loading.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include "shell/errors.h"
#include "shell/options.h"
#include "shell/play.h"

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
    testing::internal::CaptureStderr();
    warn("Failed to load %s: %d", "a.wav", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Warning: Failed to load a.wav: 3\n");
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
