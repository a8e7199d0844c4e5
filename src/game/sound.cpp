// Sound channels: starts chart sounds on mixer channels, grows the channel
// pool 32 at a time, keeps the channel map (sound.sndchmap) and each sound's
// last channel (mixer_channel of resources.sndres[] and slice_sounds[]), and
// makes the beep.
#include "game/sound.h"

#include <algorithm>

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

// Adds n mixer channels (none for n = 0) and makes sndchmap cover every
// channel the mixer has, the new entries -1. Storage is allocated before the
// audio lock is taken: dying ("memory error") with the lock held would hang
// the exit, where SDL_Quit waits for the audio thread, which waits for the lock.
void grow_channels(int n) {
    xv<int>& map = sound.sndchmap;
    const int wanted = Mix_AllocateChannels(-1) + n;
    int capacity = map.capacity;
    std::vector<int> storage;
    if (wanted > capacity) xv_do_resize(capacity, storage, wanted);

    // The callback indexes sndchmap: it must not run while items move.
    audio_lock lock;
    const int total = n > 0 ? Mix_AllocateChannels(wanted) : wanted;
    if (!storage.empty()) {
        std::copy(map.items.begin(), map.items.begin() + map.count, storage.begin());
        map.items.swap(storage);
        map.capacity = capacity;
    }
    if (total > map.capacity) xv_do_resize(map.capacity, map.items, total); // more than asked for
    for (int c = map.count; c < total; ++c) map.items[static_cast<size_t>(c)] = -1;
    map.count = total;
}

// Starts chunk on channel (or the first free unreserved one when -1).
int start_chunk(int channel, Mix_Chunk* chunk) {
    return Mix_PlayChannelTimed(channel, chunk, 0, -1);
}

// Starts the sound of key with the audio device locked from the start to the
// map writes: the audio thread can neither end the new sound before it is
// recorded nor mix it at the channel's old volume. A start that cuts off a
// sound calls play_sound_finished on this thread, inside the lock, before the
// writes. The result is the channel, or -1 when the mixer refused the start.
int start_and_record(int key, int group) {
    sound_resource& res = *sound_of(key);  // play_sound checked it
    audio_lock lock;
    const int channel = start_chunk(res.mixer_channel, res.chunk);
    if (channel < 0) return -1;
    Mix_Volume(channel, group == 1 ? BGM_VOLUME : KEY_VOLUME);
    Mix_GroupChannel(channel, group);
    if (channel >= sound.sndchmap.count) return channel; // grown behind our back: leave it unmapped
    res.mixer_channel = channel;
    sound.sndchmap.items[static_cast<size_t>(channel)] = key;
    return channel;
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

void allocate_more_channels(int n) { grow_channels(n); }

void prepare_channels() {
    allocate_more_channels(64);
    Mix_ReserveChannels(1);
    Mix_ChannelFinished(play_sound_finished);
}

void play_sound(int key, int group) {
    const sound_resource* res = sound_of(key);
    if (!res || !res->chunk) return;
    // Before prepare_channels the map may not cover the mixer's channels yet.
    if (sound.sndchmap.count < Mix_AllocateChannels(-1)) grow_channels(0);
    if (start_and_record(key, group) >= 0) return;
    // Every unreserved channel is busy (a non-null chunk is refused for no
    // other reason). After the growth 32 channels are free, so the second start
    // cannot fail for want of one; if the pool could not grow, the sound is
    // skipped rather than retried forever.
    allocate_more_channels(32);
    start_and_record(key, group);
}

// SDL_mixer calls this from its audio thread, with the audio device locked:
// touch only sndchmap and mixer_channel.
void play_sound_finished(int channel) {
    xv<int>& map = sound.sndchmap;
    if (channel < 0 || channel >= map.count) return;
    const int key = map.items[static_cast<size_t>(channel)];
    if (sound_resource* res = sound_of(key); res && res->mixer_channel == channel) res->mixer_channel = -1;
    map.items[static_cast<size_t>(channel)] = -1;
}

bool background_playing() { return Mix_GroupNewer(1) != -1; }

bool sounds_playing() { return Mix_Playing(-1) != Mix_Playing(0); }

void play_beep() { Mix_PlayChannelTimed(0, sound.beep, 0, -1); }
