// Sound channels: chart sounds on mixer channels in two groups, one instance
// per sound key, and the beep on the reserved channel 0. Owns the channel map
// and the beep; keeps the mixer_channel of every sound (key or slice) up to date.
#pragma once

#include <cstdint>
#include <vector>

#include <SDL_mixer.h>

#include "chart/model.h"

inline constexpr int BEEP_FRAMES = 12000;           // 272 ms at 44100 Hz
inline constexpr int BEEP_BYTES = BEEP_FRAMES * 4;  // one 32-bit integer per frame
inline constexpr int BGM_VOLUME = 96;               // group 1, of MIX_MAX_VOLUME
inline constexpr int KEY_VOLUME = 128;              // group 0

// Shared with the mixer's audio thread through play_sound_finished: every
// write to sndchmap happens with the audio device locked.
struct sound_state {
    xv<int> sndchmap;                  // sound key last started per mixer channel, -1 free
    Mix_Chunk* beep = nullptr;         // the speed-change beep, played on channel 0
    std::vector<uint8_t> beep_samples; // the beep's raw audio; the chunk points into it
};
inline sound_state sound;

// The beep's 48000 bytes: 12000 little-endian 32-bit integers, each one frame
// of the mixer's 16-bit stereo format (the low half left, the high half right).
std::vector<uint8_t> make_beep_samples();

// Keeps the beep's samples in sound.beep_samples and hands them to the open
// mixer without copying. Call once per run: the chunk points into the buffer.
Mix_Chunk* create_beep();
// Makes the beep (kept for the whole run).
void make_beep();

// Adds n mixer channels and grows sndchmap to match, new entries -1.
void allocate_more_channels(int n);
// Adds 64 channels, reserves channel 0, installs the channel-finished callback.
void prepare_channels();

// Starts the sound of key in group 0 (keys, volume 128) or 1 (background,
// volume 96), restarting it on its last channel while it still plays.
void play_sound(int key, int group);
// The mixer's channel-finished callback (audio thread, or inside a mixer call
// on the main thread); never called by the program itself.
void play_sound_finished(int channel);

// A background sound (group 1) is still playing.
bool background_playing();
// Any channel but the beep's is playing.
bool sounds_playing();
// Plays the beep on channel 0, cutting off a beep still sounding.
void play_beep();
