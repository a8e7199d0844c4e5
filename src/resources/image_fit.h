// Still images larger than the BGA square, scaled down to fit it whole with
// their aspect ratio kept and centred in a square of their own.
#pragma once

#include <SDL.h>

struct SwsContext;

// FFmpeg's scaler kept from one image to the next: the images of a chart
// mostly share one size, and setting a scaler up costs more than scaling.
struct image_scaler {
    SwsContext* context = nullptr;
    image_scaler() = default;
    image_scaler(const image_scaler&) = delete;
    image_scaler& operator=(const image_scaler&) = delete;
    ~image_scaler();
};

struct fitted_size {
    int w, h;
};

// The size a w x h picture is shown at in a square of side `side`: its own
// when it fits, else scaled down with its aspect ratio kept (at least one
// pixel each way).
fitted_size fit_in_square(int w, int h, int side);

// A side x side surface in image's pixel format, colour key and surface
// alpha, holding image scaled down to fit and centred, the rest transparent
// (black under a colour key, alpha 0 with an alpha channel); null when the
// image fits already or cannot be scaled. The image itself is left as it is.
SDL_Surface* fit_image_to_square(SDL_Surface* image, int side, image_scaler& scaler);
