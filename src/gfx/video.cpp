// The video surface (to be written).
#include "gfx/video.h"

void init_video() {}
SDL_Surface* newsurface(int, int) { return nullptr; }
