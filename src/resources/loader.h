// Resource loading: sounds, images and movies by key, the #BGA copies, the
// song information and the loading progress.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "chart/model.h"
#include "resources/movie.h"

struct sound_resource {
    Mix_Chunk* chunk = nullptr; // null when the key has no sound or it failed
    int mixer_channel = -1;     // channel it last started on; kept by game/sound
};

struct image_resource {
    SDL_Surface* surface = nullptr; // the image, or a movie's frame surface
    bga_movie* movie = nullptr;     // null for a still image; owned by movies
};

// Loaded resources, by key. Filled once by loader.cpp; mixer_channel is
// maintained by the sound channels. Sound indexes from NUM_KEYS up are the
// chart's slices: slice_sounds[index - NUM_KEYS], whose chunks are the
// slice_chunks, views into their key's samples.
struct resources_state {
    std::array<sound_resource, NUM_KEYS> sndres;
    std::array<image_resource, NUM_KEYS> imgres;
    std::vector<sound_resource> slice_sounds; // one per chart.slices entry
    std::vector<Mix_Chunk> slice_chunks;      // sized once: slice_sounds point at them
};
inline resources_state resources;

// The sound of a key or slice index; null when there is no such index.
inline sound_resource* sound_of(int index) {
    if (index < 0) return nullptr;
    const size_t i = static_cast<size_t>(index);
    if (i < NUM_KEYS) return &resources.sndres[i];
    return i - NUM_KEYS < resources.slice_sounds.size() ? &resources.slice_sounds[i - NUM_KEYS] : nullptr;
}

// Progress state of the loading phase. Written only by loader.cpp.
struct loader_state {
    int lastinfo = -1000; // tick of the last progress update; -1000 forces the next
    int deadline = 0;     // the loading phase ends no earlier than this tick
};
inline loader_state loader;

// The memory all the images of a chart keep once loaded (still images at the
// size they are drawn, images a #BGA copy uses at their own, the #BGA targets
// made and the movies' frame surfaces), from QUORVELLE_IMAGE_BUDGET. Written
// only by loader.cpp.
inline constexpr int DEFAULT_IMAGE_BUDGET_MIB = 324; // every key's image a whole 256 x 256 square
inline constexpr int MAX_IMAGE_BUDGET_MIB = 1 << 20; // 1 TiB
struct image_budget_state {
    int64_t limit_bytes = int64_t{DEFAULT_IMAGE_BUDGET_MIB} << 20;
    int64_t used_bytes = 0; // charged by the loading under way
};
inline image_budget_state image_budget;

// The MiB the variable's value names: the default when it is not set,
// nothing unless it is a whole number from 1 to MAX_IMAGE_BUDGET_MIB.
std::optional<int64_t> image_budget_mib(const char* value);

// Reads QUORVELLE_IMAGE_BUDGET into image_budget; dies naming the variable
// and the allowed range on any other value.
void read_image_budget();

// The whole loading phase: information, loading, #BGA copies, minimum time.
void play_show_stagefile();

// "Level %d | BPM %.2f%s | %d note%s [%dKEY%s]" of the chart, at most 255 characters.
std::string format_info_line();

// A progress update for the resource name about to load, or for the end of
// loading when name is null; at most one per 47 ms, only with information
// shown. Each update gives the user the chance to quit.
void resource_loaded(const char* name);

// Applies the #BGA copy commands to the loaded images and releases them.
void apply_bga_commands();

// Frees every loaded image once (keys naming one file share its surface) and
// closes the movies; imgres is empty after. For tests: a play keeps its
// images to the end.
void free_loaded_images();

// Length of the loaded sound of key (or slice) in milliseconds, 0 when none.
double sound_length_ms(int key);

// Makes the chunks of chart.slices from their keys' loaded chunks, which
// must stay loaded: a slice is a view of its key's samples at the mixer's
// rate (rate frames a second of 16-bit stereo), cut to the file's length.
void make_slice_chunks(int rate);
