// The video surface: opens the window of the mode's size and makes the
// 32-bit software surfaces the program draws into. Owns video.screen.
#include "gfx/video.h"

#include "shell/errors.h"
#include "shell/options.h"
#include "shell/version.h"

namespace {

struct video_mode {
    int width, height;
    Uint32 flags;
};

// Play and autoplay fill the screen unless windowed; exclusive mode is always
// a small window. Full screen asks for SDL_FULLSCREEN alone, no double buffer.
video_mode mode_for_settings() {
    if (settings.opt_mode >= 2) return {256, 256, SDL_DOUBLEBUF};
    return {800, 600, settings.opt_fullscreen ? Uint32{SDL_FULLSCREEN} : Uint32{SDL_DOUBLEBUF}};
}

} // namespace

void init_video() {
    const video_mode mode = mode_for_settings();
    video.screen = SDL_SetVideoMode(mode.width, mode.height, 32, mode.flags);
    if (!video.screen) die("SDL Video Initialization Failure: %s", SDL_GetError());
    if (settings.opt_mode < 2) SDL_ShowCursor(SDL_DISABLE);
    SDL_WM_SetCaption(VERSION, nullptr);
}

SDL_Surface* newsurface(int width, int height) {
    SDL_Surface* surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xff0000, 0xff00, 0xff, 0);
    // Every caller draws into the result at once; a null surface would crash there.
    if (!surface) die("memory error");
    return surface;
}
