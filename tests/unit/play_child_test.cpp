// The pipes between the song select and a play's child process: keys
// forwarded while the child ends, more keys than SDL's queue holds, and the
// end of the parent as the child sees it; and the select's own end through a
// fatal error while its threads run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/errors.h"
#include "screens/picture_loader.h"
#include "screens/play_child.h"
#include "screens/preview.h"
#include "screens/song_select.h"

namespace {

SDL_Event key_event(Uint8 type, SDLKey sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

// A record as the parent writes it: kind, key, modifiers, scan code.
void write_record(int fd, unsigned char kind, unsigned sym) {
    const unsigned char r[6] = {kind, static_cast<unsigned char>(sym), static_cast<unsigned char>(sym >> 8), 0, 0, 0};
    ASSERT_EQ(::write(fd, r, sizeof r), 6);
}

// Keys pressed every millisecond into a play that ends at once: the write
// that finds the child gone must not end the select (twenty rounds; the
// child is this test program running no test).
void forward_keys_to_plays_that_end_at_once() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::exit(2);
    std::atomic<bool> pressing{true};
    std::thread presser([&] {
        while (pressing) {
            SDL_Event e = key_event(SDL_KEYDOWN, SDLK_z);
            SDL_PushEvent(&e);
            SDL_Delay(1);
        }
    });
    int ended = 0;
    for (int round = 0; round < 20; ++round) {
        const child_outcome outcome = run_play_child({"--gtest_filter=NONE", "--gtest_brief=1"}, "");
        ended += outcome.status == 0 && !outcome.quit;
    }
    pressing = false;
    presser.join();
    std::exit(ended == 20 ? 0 : 3);
}

// The play's error stream copied to ours after ours was closed (its reader
// gone): the copy stops, the play is still waited for (the child writes a
// warning about an output format on its error stream).
void copy_errors_to_a_closed_stream() {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    const child_outcome outcome =
        run_play_child({"--gtest_filter=NONE", "--gtest_brief=1", "--gtest_output=unknown:x"}, "");
    std::exit(outcome.status == 0 ? 0 : 3);
}

}  // namespace

TEST(PlayChild, KeysForwardedToAPlayThatHasEndedAreNotFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(forward_keys_to_plays_that_end_at_once(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(copy_errors_to_a_closed_stream(), ::testing::ExitedWithCode(0), "");
}

// 201 records at once, more than SDL's queue of 127 events: every one reaches
// the play in order, the last Escape release too; then the parent's end of
// the pipe closes, and a quit request follows.
TEST(PlayChild, ForwardedKeysWaitInThePipeUntilTheQueueHasRoom) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (int i = 0; i < 200; ++i) write_record(fds[1], i % 2 == 0 ? 1 : 2, SDLK_z);
    write_record(fds[1], 2, SDLK_ESCAPE);
    child_link = {};
    child_link.event_fd = fds[0];

    std::vector<SDL_Event> got;
    SDL_Event e;
    while (poll_child_event(&e)) got.push_back(e);
    ASSERT_EQ(got.size(), 201u);
    for (size_t i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP);
        EXPECT_EQ(got[i].key.keysym.sym, SDLK_z);
    }
    EXPECT_EQ(got[200].type, SDL_KEYUP);
    EXPECT_EQ(got[200].key.keysym.sym, SDLK_ESCAPE);

    ::close(fds[1]);  // the song select has gone
    ASSERT_TRUE(poll_child_event(&e));
    EXPECT_EQ(e.type, SDL_QUIT);
    EXPECT_EQ(child_link.event_fd, -1);
    EXPECT_FALSE(poll_child_event(&e));
    child_link = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A fatal error while the picture and preview threads wait for work: status
// 1, not std::terminate on a joinable thread destroyed at exit.
TEST(SelectThreads, AFatalErrorWhileTheyRunEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_picture_loader();
            start_preview_thread();
            stop_select_threads_at_exit();
            die("The song library is damaged");
        },
        ::testing::ExitedWithCode(1), "The song library is damaged");
}

namespace {

// The process's address space now, in bytes (the first field of statm).
long long address_space_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// With no room left for a thread's stack, the select's threads cannot start:
// it warns and goes on (to its end, here) instead of std::terminate.
void start_threads_without_room() {
    const long long now = address_space_bytes();
    const rlimit limit{static_cast<rlim_t>(now + (2 << 20)), static_cast<rlim_t>(now + (2 << 20))};
    if (now <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
    start_select_threads();
    std::exit(pictures.worker.joinable() || previews.worker.joinable() ? 3 : 0);
}

}  // namespace

TEST(SelectThreads, NoRoomForThemIsAWarningNotTheEnd) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own allocations cannot live under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_threads_without_room(), ::testing::ExitedWithCode(0),
                "shows no pictures: no thread for them(.|\n)*plays no previews: no thread for them");
}
