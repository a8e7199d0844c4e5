// QUORVELLE_AUDIO_BUFFER: the five sizes, the default, and the fatal message
// for anything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/audio_buffer.h"

TEST(AudioBuffer, ValuesToFrames) {
    struct row {
        const char* value;
        std::optional<int> want;
    };
    // Null stands for an unset variable and gives the default, while an empty value is refused.
    // The spelling must match too: "0512" and "+512" are refused although both equal 512.
    const row rows[] = {
        {nullptr, 1024}, {"256", 256}, {"512", 512}, {"1024", 1024}, {"2048", 2048}, {"4096", 4096},
        {"", std::nullopt}, {"128", std::nullopt}, {"8192", std::nullopt}, {"1000", std::nullopt},
        {"0", std::nullopt}, {"-2048", std::nullopt}, {"+512", std::nullopt}, {"0512", std::nullopt},
        {" 512", std::nullopt}, {"512 ", std::nullopt}, {"512ms", std::nullopt}, {"0x400", std::nullopt},
        {"4096000000000000000000", std::nullopt}, {"large", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(not set)");
        EXPECT_EQ(audio_buffer_frames(r.value), r.want);
    }
}

TEST(AudioBuffer, ReadFromTheEnvironment) {
    setenv("DISPLAY", "", 1);  // die must not wait on a box
    // Clears a value inherited from the shell, which would otherwise decide the default check.
    unsetenv("QUORVELLE_AUDIO_BUFFER");
    EXPECT_EQ(read_audio_buffer(), 1024);
    setenv("QUORVELLE_AUDIO_BUFFER", "512", 1);
    EXPECT_EQ(read_audio_buffer(), 512);
    setenv("QUORVELLE_AUDIO_BUFFER", "300", 1);
    // The call runs in a child process, so its exit does not end the tests; status and stderr are
    // both checked.
    EXPECT_EXIT(read_audio_buffer(), testing::ExitedWithCode(1),
                "^Invalid value of QUORVELLE_AUDIO_BUFFER: 300 \\(use 256, 512, 1024, 2048 or "
                "4096 sample frames\\)\n$");
    // The environment is shared by the whole process, so 300 would otherwise reach later tests.
    unsetenv("QUORVELLE_AUDIO_BUFFER");
}
