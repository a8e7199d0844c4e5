// Starting SDL and SDL_mixer for a play or the calibration run (still images
// need no start-up: resources/image_decode reads them). No state.
#pragma once

// SDL's video, audio and joystick parts. A run without a window (exclusive
// mode with no BGA) takes the dummy video driver; one with a window the first
// of SDL's picture drivers that starts. Dies with SDL's reason on failure.
void start_sdl(bool needs_window);

// SDL_mixer at 44100 Hz with a buffer of that many sample frames (from
// read_audio_buffer, read before SDL starts). Dies on failure.
void start_mixer(int audio_buffer);
