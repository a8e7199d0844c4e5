// SDL and the mixer started for a play: the video driver chosen so that SDL
// 1.2 never falls back to its text-art driver.
#include "platform/sdl_start.h"

#include <cstdlib>

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/errors.h"
#include "platform/picture_video.h"

namespace {
// True when SDL found an audio driver. SDL_Init does not fail without one;
// opening the device then fails without a word, and the error text left over
// is whatever came before (Mix_Init's complaint about MP3, say).
bool has_audio_driver() {
    char name[32];
    return SDL_AudioDriverName(name, sizeof name) != nullptr;
}

// The video part of SDL, started before the rest: a run with no window takes
// the dummy driver (which key names and events need), one with a window the
// first picture driver that starts, or none at all. A driver the user names
// in SDL_VIDEODRIVER is SDL_Init's to start, as asked.
void start_video_driver(bool needs_window) {
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) return;
    if (!needs_window) {
        if (!start_video_with("dummy")) die("SDL Initialization Failure: %s", SDL_GetError());
        return;
    }
    // SDL's last resort without a display draws text art instead: it takes
    // the terminal's alternate screen and the mouse, and the song block and
    // the status line go with them at exit.
    if (!start_picture_video_driver()) die("SDL Initialization Failure: %s", SDL_GetError());
}
}  // namespace

void start_sdl(bool needs_window) {
    start_video_driver(needs_window);
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        die("SDL Initialization Failure: %s", SDL_GetError());
    std::atexit(SDL_Quit);
}

void start_mixer(int audio_buffer) {
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    const bool driver = has_audio_driver();
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, audio_buffer) < 0)
        die("SDL Mixer Initialization Failure: %s",
            driver ? SDL_GetError() : "No available audio device");
}
