// Sound decoding for the chart's sounds: libsndfile reads the file (WAV of any
// depth, OGG, FLAC, MP3), FFmpeg what libsndfile cannot read, libsamplerate
// or libswresample bring it to the mixer's rate, and the 16-bit stereo
// samples become a mixer chunk. Owns the chunks' sample buffers.
#pragma once

#include <optional>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

// Sample buffers of the chunks made here; they live for the whole run because
// a chunk made with Mix_QuickLoad_RAW does not own its samples.
struct sound_decode_state {
    std::vector<std::vector<Sint16>> buffers;
};
inline sound_decode_state sound_decode;

// The rate to decode for: the open mixer's, when it runs signed 16-bit
// stereo; 0 when there is no such mixer (nothing can be decoded then).
int sound_decoding_rate();

// Decodes the stream into 16-bit little-endian stereo samples at rate: with
// libsndfile, else with FFmpeg. Takes ownership of rw and closes it; nothing
// when neither reads it, an empty vector for a sound without samples. Calls
// from several threads at once are safe (each with its own stream).
std::optional<std::vector<Sint16>> decode_sound(SDL_RWops* rw, int rate);

// A mixer chunk over the samples, which are kept in sound_decode. Main thread.
Mix_Chunk* make_sound_chunk(std::vector<Sint16> samples);

// decode_sound at the mixer's rate, then make_sound_chunk; null when nothing
// could be loaded. Takes ownership of rw and closes it.
Mix_Chunk* load_sound_chunk(SDL_RWops* rw);
