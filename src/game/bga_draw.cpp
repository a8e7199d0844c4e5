// The BGA square: a black fill and one blit per shown layer. A movie's
// surface is blitted under the movie's lock, so no frame is half copied.
#include "game/bga_draw.h"

#include <array>
#include <mutex>

#include "config/settings.h"
#include "game/grade.h"
#include "game/schedule.h"
#include "gfx/layout.h"
#include "resources/loader.h"
#include "resources/movie.h"

namespace {

constexpr Uint16 BGA_SIZE = 256;

void blit_layer_image(const image_resource& img, SDL_Surface* screen, bga_position at) {
    SDL_Rect from = {0, 0, BGA_SIZE, BGA_SIZE};
    // SDL takes only the position from the target rectangle, so its zero width and height are
    // harmless; SDL writes the clipped size back into it.
    SDL_Rect to = {static_cast<Sint16>(at.x), static_cast<Sint16>(at.y), 0, 0};
    // Declared outside the if so that a movie's lock is held until the function returns, after the
    // blit. For a still image it stays empty and locks nothing.
    std::unique_lock<std::mutex> lock;
    if (img.movie) lock = lock_movie_surface(img.movie);
    SDL_UpperBlit(img.surface, &from, screen, &to);
}

void draw_layer(int layer, SDL_Surface* screen, bga_position at) {
    int key = sched.bga[static_cast<size_t>(layer)];
    // A key outside the table draws nothing, so whatever lies beneath stays visible.
    if (key < 0 || key >= NUM_KEYS) return;
    const image_resource& img = resources.imgres[static_cast<size_t>(key)];
    if (img.surface) blit_layer_image(img, screen, at);
}

} // namespace

bga_position bga_square_position() {
    if (settings.opt_mode >= 2) return {0, 0};
    return {layout.tbgax, layout.tbgay};
}

void draw_bga_square(SDL_Surface* screen, int now) {
    if (!screen) return;
    bga_position at = bga_square_position();
    SDL_Rect square = {static_cast<Sint16>(at.x), static_cast<Sint16>(at.y), BGA_SIZE, BGA_SIZE};
    SDL_FillRect(screen, &square, 0);
    // The poor layer replaces the others: without an image for it, the square stays black.
    if (now < grades.poorlimit) {
        draw_layer(BGA_POOR, screen, at);
        return;
    }
    // Ascending order matters: later layers cover earlier ones.
    for (int layer = 0; layer < BGA_POOR; ++layer) draw_layer(layer, screen, at);
}
