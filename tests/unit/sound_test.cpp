// Sound channels against a real mixer on the dummy audio driver: the beep's
// samples, channel reuse, pool growth, volumes and groups, the reserved
// channel, and the channel map kept by the finished callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "game/sound.h"
#include "resources/loader.h"
#include "test_mixer.h"

namespace {

// A chunk of silence (or a tone, it does not matter here) of frames frames,
// owning its samples; Mix_QuickLoad_RAW does not copy them.
struct raw_chunk {
    std::vector<uint8_t> bytes;
    Mix_Chunk* chunk = nullptr;
    explicit raw_chunk(int frames) : bytes(static_cast<size_t>(frames) * 4, 0) {
        chunk = Mix_QuickLoad_RAW(bytes.data(), static_cast<Uint32>(bytes.size()));
    }
    ~raw_chunk() { Mix_FreeChunk(chunk); }
    raw_chunk(const raw_chunk&) = delete;
    raw_chunk& operator=(const raw_chunk&) = delete;
};

// Reads the shared state the way the callback writes it: with the device locked.
template <class F>
auto locked(F f) {
    SDL_LockAudio();
    auto result = f();
    SDL_UnlockAudio();
    return result;
}

// Polls cond (read under the audio lock) until it holds or timeout_ms pass.
bool wait_until(const std::function<bool()>& cond, int timeout_ms = 5000) {
    const Uint32 start = SDL_GetTicks();
    while (!locked(cond)) {
        if (SDL_GetTicks() - start > static_cast<Uint32>(timeout_ms)) return false;
        SDL_Delay(5);
    }
    return true;
}

int channel_of(int key) { return resources.sndres[static_cast<size_t>(key)].mixer_channel; }
int map_at(int channel) { return sound.sndchmap.items[static_cast<size_t>(channel)]; }

// Both directions of the map: a sound's channel maps back to it and plays,
// and a mapped channel names a sound that records it.
::testing::AssertionResult map_is_consistent() {
    for (int k = 0; k < NUM_KEYS; ++k) {
        const int c = channel_of(k);
        if (c < 0) continue;
        if (c >= sound.sndchmap.count || map_at(c) != k)
            return ::testing::AssertionFailure() << "key " << k << " on channel " << c << " not in the map";
        if (!Mix_Playing(c)) return ::testing::AssertionFailure() << "key " << k << " on silent channel " << c;
    }
    for (int c = 0; c < sound.sndchmap.count; ++c) {
        const int k = map_at(c);
        if (k >= 0 && channel_of(k) != c)
            return ::testing::AssertionFailure() << "channel " << c << " maps key " << k << " elsewhere";
    }
    return ::testing::AssertionSuccess();
}

class SoundChannels : public ::testing::Test {
protected:
    void SetUp() override {
        open_test_mixer();
        sound = {};
        resources = {};
    }
    void TearDown() override {
        Mix_ChannelFinished(nullptr);
        Mix_HaltChannel(-1);
        close_test_mixer();
        sound = {};
        resources = {};
    }
    void give_chunk(int key, const raw_chunk& c) { resources.sndres[static_cast<size_t>(key)].chunk = c.chunk; }
};

} // namespace

TEST_F(SoundChannels, BeepSamples) {
    Mix_Chunk* beep = create_beep();
    ASSERT_NE(beep, nullptr) << Mix_GetError();
    EXPECT_EQ(beep->alen, 48000u);
    ASSERT_EQ(sound.beep_samples.size(), 48000u);
    EXPECT_EQ(beep->abuf, sound.beep_samples.data()); // not copied: must outlive the chunk
    EXPECT_EQ(sound.beep_samples, make_beep_samples());

    struct row { int frame; int16_t left, right; };
    const row rows[] = {
        {0, -28000, -1},    // e = 2000, saw at -14
        {14, 0, 0},         // the saw's zero
        {27, 26000, 0},     // top of the first period
        {28, -28000, -1},   // the next period starts again
        {1999, -6000, -1},  // last frame at full envelope: 1999 mod 28 = 11
        {2000, -4000, -1},  // e(2000) = 10000^2 / 50000 = 2000, 2000 mod 28 = 12
        {7000, -7000, -1},  // e(7000) = 500, 7000 mod 28 = 0
        {7013, -497, -1},   // e(7013) = 4987^2 / 50000 = 497 (truncated), 7013 mod 28 = 13
        {11999, 0, 0},      // e(11999) = 0
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.frame);
        int16_t lr[2];
        std::memcpy(lr, beep->abuf + r.frame * 4, 4);
        EXPECT_EQ(lr[0], r.left);
        EXPECT_EQ(lr[1], r.right);
    }
}

TEST_F(SoundChannels, PrepareMapsEveryChannel) {
    prepare_channels();
    EXPECT_EQ(Mix_AllocateChannels(-1), 72);
    ASSERT_EQ(sound.sndchmap.count, 72);
    for (int c = 0; c < 72; ++c) EXPECT_EQ(map_at(c), -1) << c;
}

TEST_F(SoundChannels, KeyWithoutChunkTakesNoChannel) {
    prepare_channels();
    play_sound(5, 0);
    play_sound(5, 1);
    EXPECT_EQ(Mix_Playing(-1), 0);
    EXPECT_EQ(channel_of(5), -1);
    for (int c = 0; c < sound.sndchmap.count; ++c) EXPECT_EQ(map_at(c), -1) << c;
    // Keys outside the table are ignored as well.
    play_sound(-1, 0);
    play_sound(NUM_KEYS, 0);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SoundChannels, SameKeyRestartsOnItsChannel) {
    raw_chunk long_sound(441000);
    give_chunk(7, long_sound);
    give_chunk(8, long_sound);
    prepare_channels();
    play_sound(7, 0);
    const int first = channel_of(7);
    EXPECT_GE(first, 1);
    play_sound(7, 0); // cuts itself off: the callback runs inside this call
    EXPECT_EQ(channel_of(7), first);
    EXPECT_EQ(map_at(first), 7);
    EXPECT_EQ(Mix_Playing(-1), 1);
    // Another key sharing the chunk still gets a channel of its own.
    play_sound(8, 0);
    EXPECT_NE(channel_of(8), first);
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_TRUE(locked(map_is_consistent));
}

TEST_F(SoundChannels, EndedSoundFreesItsChannel) {
    raw_chunk short_sound(441); // 10 ms
    raw_chunk long_sound(441000);
    give_chunk(1, short_sound);
    give_chunk(2, long_sound);
    prepare_channels();
    play_sound(1, 0);
    const int c = channel_of(1);
    ASSERT_GE(c, 1);
    ASSERT_TRUE(wait_until([] { return channel_of(1) == -1; })) << "the finished callback never came";
    EXPECT_EQ(map_at(c), -1);
    // The freed channel goes to the next sound; the ended one starts elsewhere.
    play_sound(2, 0);
    EXPECT_EQ(channel_of(2), c);
    play_sound(1, 0);
    EXPECT_NE(channel_of(1), c);
    EXPECT_EQ(map_at(c), 2);
    EXPECT_TRUE(Mix_Playing(c));
    EXPECT_TRUE(locked(map_is_consistent));
}

TEST_F(SoundChannels, FullPoolGrowsBy32) {
    raw_chunk long_sound(441000);
    for (int k = 1; k <= 72; ++k) give_chunk(k, long_sound);
    prepare_channels();
    for (int k = 1; k <= 71; ++k) play_sound(k, k % 2);
    ASSERT_EQ(Mix_Playing(-1), 71); // every channel but the reserved one
    EXPECT_EQ(sound.sndchmap.count, 72);

    play_sound(72, 0);
    EXPECT_EQ(Mix_AllocateChannels(-1), 104);
    ASSERT_EQ(sound.sndchmap.count, 104);
    const int c = channel_of(72);
    EXPECT_GE(c, 72);
    for (int ch = 72; ch < 104; ++ch) EXPECT_EQ(map_at(ch), ch == c ? 72 : -1) << ch;
    EXPECT_EQ(Mix_Playing(0), 0);
    for (int k = 1; k <= 72; ++k) EXPECT_NE(channel_of(k), 0) << k;
    EXPECT_TRUE(locked(map_is_consistent));
}

TEST_F(SoundChannels, VolumeAndGroupFollowEachStart) {
    raw_chunk long_sound(441000);
    give_chunk(3, long_sound);
    prepare_channels();
    struct row { const char* what; int group, volume; bool background; };
    const row rows[] = {
        {"key sound", 0, 128, false},
        {"background on the key sound's channel", 1, 96, true},
        {"background again", 1, 96, true},
        {"key sound on the background's channel", 0, 128, false},
    };
    int channel = -1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        play_sound(3, r.group);
        if (channel < 0) channel = channel_of(3);
        EXPECT_EQ(channel_of(3), channel);
        EXPECT_EQ(Mix_Volume(channel, -1), r.volume);
        EXPECT_EQ(Mix_GroupCount(r.group), 1);
        EXPECT_EQ(Mix_GroupCount(1 - r.group), 0);
        EXPECT_EQ(background_playing(), r.background);
        EXPECT_TRUE(sounds_playing());
    }
}

TEST_F(SoundChannels, BeepKeepsChannelZero) {
    raw_chunk long_sound(441000);
    give_chunk(4, long_sound);
    make_beep();
    ASSERT_NE(sound.beep, nullptr);
    prepare_channels();

    play_beep();
    EXPECT_EQ(Mix_Playing(0), 1);
    EXPECT_FALSE(sounds_playing()); // the beep alone does not hold up the end
    EXPECT_FALSE(background_playing());

    play_sound(4, 0);
    const int c = channel_of(4);
    EXPECT_GE(c, 1);
    EXPECT_TRUE(sounds_playing());
    play_beep(); // restarts the beep without touching the chart sound
    EXPECT_EQ(Mix_Playing(0), 1);
    EXPECT_TRUE(Mix_Playing(c));
    EXPECT_EQ(map_at(0), -1);
    EXPECT_EQ(Mix_Volume(0, -1), 128);
    EXPECT_EQ(Mix_Playing(-1), 2);
}

TEST_F(SoundChannels, CallbackIgnoresUnknownChannels) {
    prepare_channels();
    play_sound_finished(-1);
    play_sound_finished(72);
    play_sound_finished(100000);
    EXPECT_EQ(sound.sndchmap.count, 72);
}

// Many short sounds ending on the audio thread while the main thread starts
// more and grows the pool: the map never disagrees with the sounds.
TEST_F(SoundChannels, MapStaysConsistentUnderTheAudioThread) {
    std::vector<std::unique_ptr<raw_chunk>> chunks;
    std::mt19937 gen(12345);
    for (int k = 1; k <= 200; ++k) {
        chunks.push_back(std::make_unique<raw_chunk>(std::uniform_int_distribution<int>(100, 20000)(gen)));
        give_chunk(k, *chunks.back());
    }
    prepare_channels();
    const Uint32 start = SDL_GetTicks();
    int plays = 0;
    while (SDL_GetTicks() - start < 1500) {
        play_sound(std::uniform_int_distribution<int>(1, 200)(gen), plays % 2);
        ++plays;
        ASSERT_TRUE(locked(map_is_consistent)) << "after " << plays << " plays";
        if (plays % 8 == 0) SDL_Delay(1);
    }
    EXPECT_GT(sound.sndchmap.count, 72); // the pool had to grow at least once
    EXPECT_EQ(sound.sndchmap.count, Mix_AllocateChannels(-1));
    EXPECT_TRUE(wait_until([] { return Mix_Playing(-1) == 0; })) << "sounds never ended";
    EXPECT_TRUE(locked(map_is_consistent));
    for (int k = 1; k <= 200; ++k) EXPECT_EQ(channel_of(k), -1) << k;
}

TEST_F(SoundChannels, PlaysBeforeThePoolIsPrepared) {
    raw_chunk long_sound(441000);
    give_chunk(9, long_sound);
    play_sound(9, 1);
    const int c = channel_of(9);
    ASSERT_GE(c, 0);
    EXPECT_EQ(sound.sndchmap.count, Mix_AllocateChannels(-1)); // the map caught up
    EXPECT_EQ(map_at(c), 9);
    EXPECT_TRUE(locked(map_is_consistent));
}
