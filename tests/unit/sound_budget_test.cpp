// The memory budget of a chart's decoded sounds, the value of
// QUORVELLE_SOUND_BUDGET, and decoding on several threads at once (the
// threaded cases are the ones the ThreadSanitizer build runs).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "resources/sound_decode.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SDL_RWops* stream_of(const std::vector<char>& bytes) {
    return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

constexpr int RATE = 44100;
constexpr int64_t MIB = int64_t{1} << 20;

class SoundBudget : public ::testing::Test {
protected:
    // A file made by ffmpeg from a lavfi source; empty on failure.
    std::vector<char> make(const std::string& name, const std::string& args) {
        fs::path out = dir / name;
        std::string cmd = "ffmpeg -loglevel error -nostdin -y " + args + " " + out.string();
        if (std::system(cmd.c_str()) != 0) return {};
        return read_file(out);
    }
    scratch_dir scratch{"budget"};
    fs::path dir = scratch.path;
};

TEST(SoundBudgetValue, WholeMebibytesFromOneUp) {
    struct row {
        const char* value;
        std::optional<int64_t> mib;
    };
    const row rows[] = {
        {nullptr, 2048},   {"2048", 2048},  {"1", 1},           {"1048576", 1048576}, {"64", 64},
        {" 64", 64},       {"+64", 64},     {"0", std::nullopt}, {"-1", std::nullopt}, {"1048577", std::nullopt},
        {"", std::nullopt}, {"64M", std::nullopt}, {"2.5", std::nullopt}, {"lots", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(not set)");
        EXPECT_EQ(sound_budget_mib(r.value), r.mib);
    }
}

// Sounds are charged as they decode: those that fit load, the one that
// passes the budget is refused and leaves the budget as it was; what is kept
// stays charged at its size.
TEST_F(SoundBudget, SoundsPastTheBudgetAreRefused) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixtures";
    // 10 s of 44.1 kHz stereo: 1.68 MiB decoded, as WAV (libsndfile) and as
    // Opus (FFmpeg); 30 s: 5 MiB.
    std::vector<char> wav = make("ten.wav", "-f lavfi -i sine=d=10 -ac 2");
    std::vector<char> opus = make("ten.opus", "-f lavfi -i sine=d=10 -ac 2 -c:a libopus");
    std::vector<char> longer = make("thirty.wav", "-f lavfi -i sine=d=30 -ac 2");
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(longer.empty());
    sound_budget budget;
    budget.limit_bytes = 4 * MIB;
    decoded_sound a = decode_sound_within(stream_of(wav), RATE, &budget);
    ASSERT_TRUE(a.samples);
    EXPECT_FALSE(a.over_budget);
    EXPECT_EQ(budget.used, static_cast<int64_t>(a.samples->capacity() * 2));
    EXPECT_NEAR(static_cast<double>(budget.used), 10.0 * RATE * 4, 0.01 * RATE * 4 * 10);
    decoded_sound too_long = decode_sound_within(stream_of(longer), RATE, &budget);
    EXPECT_FALSE(too_long.samples);
    EXPECT_TRUE(too_long.over_budget);
    EXPECT_EQ(budget.used, static_cast<int64_t>(a.samples->capacity() * 2));
    if (!opus.empty()) {
        decoded_sound b = decode_sound_within(stream_of(opus), RATE, &budget);
        ASSERT_TRUE(b.samples);
        EXPECT_FALSE(b.over_budget);
        decoded_sound c = decode_sound_within(stream_of(opus), RATE, &budget);
        EXPECT_FALSE(c.samples);
        EXPECT_TRUE(c.over_budget);
        EXPECT_LE(budget.used, budget.limit_bytes);
    }
    // A file that fails for another reason is no budget matter.
    std::vector<char> text = {'n', 'o', ' ', 's', 'o', 'u', 'n', 'd'};
    decoded_sound d = decode_sound_within(stream_of(text), RATE, &budget);
    EXPECT_FALSE(d.samples);
    EXPECT_FALSE(d.over_budget);
}

// With tickets, the first charges go in ticket order whatever the threads'
// timing: the sound of ticket 0 started last still gets the room.
TEST_F(SoundBudget, TicketsChargeInOrder) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixture";
    std::vector<char> wav = make("ten.wav", "-f lavfi -i sine=d=10 -ac 2");
    ASSERT_FALSE(wav.empty());
    for (int round = 0; round < 3; ++round) {
        sound_budget budget;
        budget.limit_bytes = 2 * MIB; // room for one of them
        decoded_sound first, second, third;
        {
            std::jthread late([&] { third = decode_sound_within(stream_of(wav), RATE, &budget, 2); });
            std::jthread later([&] { second = decode_sound_within(stream_of(wav), RATE, &budget, 1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            first = decode_sound_within(stream_of(wav), RATE, &budget, 0);
        }
        EXPECT_TRUE(first.samples);
        EXPECT_TRUE(second.over_budget);
        EXPECT_TRUE(third.over_budget);
        // A ticket whose sound cannot even be opened passes its turn too.
        sound_budget other;
        other.limit_bytes = 2 * MIB;
        decoded_sound after;
        {
            std::jthread waits([&] { after = decode_sound_within(stream_of(wav), RATE, &other, 1); });
            decode_sound_within(nullptr, RATE, &other, 0);
        }
        EXPECT_TRUE(after.samples);
    }
}

// A FLAC whose header declares an hour (here a second of sound with the
// length of an hour written in): refused from its header when the budget has
// less room than the twenty minutes kept of it, loaded otherwise.
TEST_F(SoundBudget, DeclaredLengthIsChargedBeforeDecoding) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixture";
    std::vector<char> flac = make("hour.flac", "-f lavfi -i sine=d=1 -ac 2 -c:a flac");
    ASSERT_GT(flac.size(), 26u);
    ASSERT_EQ(std::string(flac.data(), 4), "fLaC");
    // STREAMINFO: 20 bits of rate, 3 of channels, 5 of depth, then 36 bits
    // of the length in frames, from byte 18.
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed = packed << 8 | static_cast<unsigned char>(flac[18 + static_cast<size_t>(i)]);
    packed = (packed & ~((uint64_t{1} << 36) - 1)) | uint64_t{3600} * RATE;
    for (int i = 7; i >= 0; --i, packed >>= 8) flac[18 + static_cast<size_t>(i)] = static_cast<char>(packed & 0xff);

    sound_budget small;
    small.limit_bytes = 64 * MIB;
    decoded_sound refused = decode_sound_within(stream_of(flac), RATE, &small);
    EXPECT_FALSE(refused.samples);
    EXPECT_TRUE(refused.over_budget);
    EXPECT_EQ(small.used, 0);

    sound_budget big;
    big.limit_bytes = 2048 * MIB;
    decoded_sound loaded = decode_sound_within(stream_of(flac), RATE, &big);
    ASSERT_TRUE(loaded.samples);
    EXPECT_NEAR(static_cast<double>(loaded.samples->size()) / 2, RATE, RATE * 0.05);
    // The room taken for the declared length is given back.
    EXPECT_LT(big.used, 2 * MIB);
}

// Eight sounds at once, several times over, that libsndfile cannot read
// (FFmpeg then decodes them): AAC in MP4, and WAV files of a codec libsndfile
// lacks, whose opens fail on several threads at the same moment.
TEST_F(SoundBudget, ThreadsDecodingAtOnce) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixtures";
    struct row {
        const char* file;
        const char* codec;
    };
    const row rows[] = {
        {"k.m4a", "-c:a aac"},
        {"k.wav", "-c:a adpcm_yamaha -f wav"},
    };
    for (const row& f : rows) {
        SCOPED_TRACE(f.file);
        std::vector<char> bytes = make(f.file, std::string("-f lavfi -i sine=d=0.3 ") + f.codec);
        ASSERT_FALSE(bytes.empty());
        sound_budget budget;
        budget.limit_bytes = 64 * MIB;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::optional<std::vector<Sint16>>> results(8);
            {
                std::vector<std::jthread> threads;
                for (auto& r : results)
                    threads.emplace_back([&] { r = decode_sound_within(stream_of(bytes), RATE, &budget).samples; });
            }
            for (const auto& r : results) {
                ASSERT_TRUE(r);
                EXPECT_NEAR(static_cast<double>(r->size()) / 2, 0.3 * RATE, 0.05 * RATE);
            }
        }
    }
}

} // namespace
