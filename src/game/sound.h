// Sound channels: chart sounds on mixer channels in two groups, one instance
// per sound key, and the beep on the reserved channel 0.
#pragma once

#include <SDL_mixer.h>

// Makes the beep (kept for the whole run).
void make_beep();
// Adds 64 channels, reserves channel 0, installs the channel-finished callback.
void prepare_channels();
// Starts the sound of key in group 0 (keys) or 1 (background).
void play_sound(int key, int group);
