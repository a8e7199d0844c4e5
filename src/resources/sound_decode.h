// Sound decoding for the chart's sounds: libsndfile reads the file (WAV of any
// depth, OGG, FLAC, MP3), libsamplerate brings it to the mixer's rate, and the
// 16-bit stereo samples become a mixer chunk. Owns the chunks' sample buffers.
#pragma once

#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

// Sample buffers of the chunks made here; they live for the whole run because
// a chunk made with Mix_QuickLoad_RAW does not own its samples.
struct sound_decode_state {
    std::vector<std::vector<Sint16>> buffers;
};
inline sound_decode_state sound_decode;

// Decodes the stream into a chunk for the open mixer (which must run signed
// 16-bit stereo to be decoded here; otherwise, and for files libsndfile
// cannot read, SDL_mixer's own loader is used). Takes ownership of rw and
// closes it; null when nothing could be loaded.
Mix_Chunk* load_sound_chunk(SDL_RWops* rw);
