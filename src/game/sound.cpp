// Sound channels: starts chart sounds on mixer channels, grows the channel
// pool 32 at a time, keeps the channel map (sound.sndchmap) and each sound's
// last channel (resources.sndres[].mixer_channel), and makes the beep.
#include "game/sound.h"

#include <SDL.h>

#include "resources/loader.h"

namespace {

// SDL 1.2 runs the mixer (and so play_sound_finished) with the audio device's
// mutex held, and the mixer's own calls on the main thread take it too. The
// mutex is recursive, so the main thread may hold it across those calls.
struct audio_lock {
    audio_lock() { SDL_LockAudio(); }
    ~audio_lock() { SDL_UnlockAudio(); }
    audio_lock(const audio_lock&) = delete;
    audio_lock& operator=(const audio_lock&) = delete;
};

// Beep envelope: flat for 2000 frames, then a quadratic fade to silence.
int32_t beep_envelope(int i) {
    if (i < 2000) return 2000;
    const int32_t rest = 12000 - i;
    return rest * rest / 50000;
}

// Sizes sndchmap to total entries; entries past the old count become -1.
void map_channels(int total) {
    xv<int>& map = sound.sndchmap;
    if (total > map.capacity) xv_do_resize(map.capacity, map.items, total);
    for (int c = map.count; c < total; ++c) map.items[static_cast<size_t>(c)] = -1;
    map.count = total;
}

// Starts chunk on channel (or the first free unreserved one when -1).
int start_chunk(int channel, Mix_Chunk* chunk) {
    return Mix_PlayChannelTimed(channel, chunk, 0, -1);
}

} // namespace

std::vector<uint8_t> make_beep_samples() {
    std::vector<uint8_t> bytes(BEEP_BYTES);
    for (int i = 0; i < BEEP_FRAMES; ++i) {
        const int32_t v = beep_envelope(i) * ((i % 28) - 14);
        const uint32_t u = static_cast<uint32_t>(v);
        for (int b = 0; b < 4; ++b) bytes[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(u >> (8 * b));
    }
    return bytes;
}

Mix_Chunk* create_beep() {
    sound.beep_samples = make_beep_samples();
    return Mix_QuickLoad_RAW(sound.beep_samples.data(), BEEP_BYTES);
}

void make_beep() { sound.beep = create_beep(); }

void allocate_more_channels(int n) {
    // The callback indexes sndchmap; it must not run while items move.
    audio_lock lock;
    const int total = Mix_AllocateChannels(Mix_AllocateChannels(-1) + n);
    map_channels(total);
}

void prepare_channels() {
    allocate_more_channels(64);
    Mix_ReserveChannels(1);
    Mix_ChannelFinished(play_sound_finished);
}

void play_sound(int key, int group) {
    if (key < 0 || key >= NUM_KEYS) return;
    sound_resource& res = resources.sndres[static_cast<size_t>(key)];
    if (!res.chunk) return;

    // Held from the start to the map writes: the audio thread can neither end
    // the new sound before it is recorded nor mix it at the channel's old
    // volume. A start that cuts off a sound calls play_sound_finished on this
    // thread, inside the lock, before the writes below.
    audio_lock lock;
    int channel = start_chunk(res.mixer_channel, res.chunk);
    if (channel < 0) {
        // Every unreserved channel is busy. After the growth 32 channels are
        // free, so a second failure is the mixer refusing the chunk itself
        // (or the pool not growing): the sound is skipped, not retried forever.
        allocate_more_channels(32);
        channel = start_chunk(res.mixer_channel, res.chunk);
        if (channel < 0) return;
    }
    Mix_Volume(channel, group == 1 ? BGM_VOLUME : KEY_VOLUME);
    Mix_GroupChannel(channel, group);
    // Before prepare_channels the map may not cover the mixer's channels yet.
    if (channel >= sound.sndchmap.count) map_channels(Mix_AllocateChannels(-1));
    res.mixer_channel = channel;
    sound.sndchmap.items[static_cast<size_t>(channel)] = key;
}

// SDL_mixer calls this from its audio thread, with the audio device locked:
// touch only sndchmap and mixer_channel.
void play_sound_finished(int channel) {
    xv<int>& map = sound.sndchmap;
    if (channel < 0 || channel >= map.count) return;
    const int key = map.items[static_cast<size_t>(channel)];
    if (key >= 0 && key < NUM_KEYS) {
        sound_resource& res = resources.sndres[static_cast<size_t>(key)];
        if (res.mixer_channel == channel) res.mixer_channel = -1;
    }
    map.items[static_cast<size_t>(channel)] = -1;
}

bool background_playing() { return Mix_GroupNewer(1) != -1; }

bool sounds_playing() { return Mix_Playing(-1) != Mix_Playing(0); }

void play_beep() { Mix_PlayChannelTimed(0, sound.beep, 0, -1); }
