// Frame pacing: the frame cap from the environment and its period.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "game/pacing.h"

namespace {

TEST(Pacing, FrameCapFromTheEnvironment) {
    struct row {
        // Unset and empty differ: unset gives the default of 240, while an empty value is fatal.
        const char* value; // null: unset
        int fps;           // -1: fatal
    };
    const row rows[] = {
        {nullptr, 240}, {"240", 240}, {"60", 60}, {"0", 0}, {"1000", 1000}, {"1", 1},
        {"-1", -1}, {"1001", -1}, {"fast", -1}, {"", -1}, {"60fps", -1}, {"59.94", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        if (r.value)
            setenv("QUORVELLE_FPS", r.value, 1);
        else
            unsetenv("QUORVELLE_FPS");
        if (r.fps < 0) {
            EXPECT_EXIT(read_frame_cap(), testing::ExitedWithCode(1),
                        "^Invalid value of QUORVELLE_FPS: .* \\(frames a second from 0 to 1000; 0 means unpaced\\)\n$");
        } else {
            read_frame_cap();
            EXPECT_EQ(pacing.fps, r.fps);
        }
    }
    // The variable and the global both outlive this test, so they are cleared for the tests that
    // follow in the same process.
    unsetenv("QUORVELLE_FPS");
    pacing = {};
}

TEST(Pacing, PeriodOfAFrame) {
    using std::chrono::microseconds;
    // A second divided by 240 is 4166.67 microseconds, and duration_cast cuts the fraction off;
    // 1000 frames a second give 1000 microseconds exactly.
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(frame_period(240)).count(), 4166);
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(frame_period(1000)).count(), 1000);
}

}  // namespace
