// Resource loading: sounds, images and movies by key, the song information
// and the loading progress.
#pragma once

#include <array>

#include <SDL.h>
#include <SDL_mixer.h>
#include <smpeg.h>

#include "chart/model.h"

struct sound_resource {
    Mix_Chunk* chunk = nullptr; // null when the key has no sound or it failed
    int mixer_channel = -1;     // channel it last started on; kept by game/sound
};

struct image_resource {
    SDL_Surface* surface = nullptr; // the image, or a movie's frame surface
    SMPEG* movie = nullptr;         // null for a still image
};

// Loaded resources, by key. Filled once by loader.cpp; mixer_channel is
// maintained by the sound channels.
struct resources_state {
    std::array<sound_resource, NUM_KEYS> sndres;
    std::array<image_resource, NUM_KEYS> imgres;
};
inline resources_state resources;

// The whole loading phase: information, loading, #BGA copies, minimum time.
void play_show_stagefile();

// Length of the loaded sound of key in milliseconds, 0 when none.
double sound_length_ms(int key);
