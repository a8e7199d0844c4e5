// Sound decoding for the chart's sounds: libsndfile reads the file (WAV of any
// depth, AIFF, OGG, FLAC), FFmpeg what libsndfile is not given (MP3, AAC,
// and files of no format libsndfile knows) or cannot read, libsamplerate
// or libswresample bring it to the mixer's rate, and the 16-bit stereo
// samples become a mixer chunk. Owns the chunks' sample buffers, the sound
// budget's size (QUORVELLE_SOUND_BUDGET) and the request to stop decoding.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

// Sample buffers of the chunks made here; they live for the whole run because
// a chunk made with Mix_QuickLoad_RAW does not own its samples.
struct sound_decode_state {
    std::vector<std::vector<Sint16>> buffers;
    // The budget for the decoded samples of one chart's sounds, from
    // QUORVELLE_SOUND_BUDGET (read_sound_budget).
    int64_t budget_bytes = int64_t{2048} << 20;
    // Set by stop_sound_decoding: every decoding under way gives up.
    std::atomic<bool> stopping{false};
};
inline sound_decode_state sound_decode;

inline constexpr int DEFAULT_SOUND_BUDGET_MIB = 2048;
inline constexpr int MAX_SOUND_BUDGET_MIB = 1 << 20; // 1 TiB

// The MiB the variable's value names: the default when it is not set,
// nothing unless it is a whole number from 1 to MAX_SOUND_BUDGET_MIB.
std::optional<int64_t> sound_budget_mib(const char* value);

// Reads QUORVELLE_SOUND_BUDGET into sound_decode.budget_bytes; dies naming
// the variable and the allowed range on any other value.
void read_sound_budget();

// A memory budget shared by the decodings of a chart's sounds, which may run
// on several threads: the bytes of decoded samples kept or being decoded.
// Each sound may come with a ticket (0, 1, 2, ... in key order): sounds then
// make their first charge, that of the length their header declares, in the
// order of their tickets whatever the threads' timing, so that those refused
// are the later ones.
struct sound_budget {
    int64_t limit_bytes = 0;
    std::atomic<int64_t> used{0};
    std::mutex turn_mutex;
    std::condition_variable turn_passed;
    size_t turn = 0; // the ticket whose first charge comes next (turn_mutex)
};
inline constexpr size_t NO_TICKET = SIZE_MAX;

struct decoded_sound {
    std::optional<std::vector<Sint16>> samples; // as for decode_sound
    bool over_budget = false;                   // refused: the budget had no room for it
};

// The rate to decode for: the open mixer's, when it runs signed 16-bit
// stereo; 0 when there is no such mixer (nothing can be decoded then).
int sound_decoding_rate();

// Decodes the stream into 16-bit little-endian stereo samples at rate: with
// libsndfile, else with FFmpeg. Takes ownership of rw and closes it; nothing
// when neither reads it, an empty vector for a sound without samples. Calls
// from several threads at once are safe (each with its own stream).
std::optional<std::vector<Sint16>> decode_sound(SDL_RWops* rw, int rate);

// decode_sound with the samples charged to budget (null: no bound) as they
// grow. A sound whose header declares more than the budget has left is
// refused before it is decoded; one that outgrows it while decoding is
// dropped. The samples kept stay charged. Every ticket from 0 up to the
// highest used must be given to one call (NO_TICKET: no order).
decoded_sound decode_sound_within(SDL_RWops* rw, int rate, sound_budget* budget, size_t ticket = NO_TICKET);

// Makes every decoding under way, and every later one, give up soon (within
// a block of samples): for the process's exit.
void stop_sound_decoding();

// A mixer chunk over the samples, which are kept in sound_decode. Main thread.
Mix_Chunk* make_sound_chunk(std::vector<Sint16> samples);

// decode_sound at the mixer's rate, then make_sound_chunk; null when nothing
// could be loaded. Takes ownership of rw and closes it.
Mix_Chunk* load_sound_chunk(SDL_RWops* rw);
