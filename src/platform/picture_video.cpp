// Starting SDL's video part on a driver that draws pictures, never on text
// art. No state.
#include "platform/picture_video.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>

bool is_text_art_driver(const char* name) {
    return std::strcmp(name, "caca") == 0 || std::strcmp(name, "aalib") == 0;
}

bool start_video_with(const char* driver) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEODRIVER");
    return started;
}

bool start_picture_video_driver() {
    for (const char* driver : PICTURE_VIDEO_DRIVERS)
        if (start_video_with(driver)) return true;
    return false;
}
