// libFuzzer target for still images: any bytes through the format sniffing,
// the header checks and the decoders (TGA allowed, as for a file named .tga),
// then the surface made of what comes out. Run by scripts/run-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <SDL.h>

#include "resources/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<decoded_image> image = decode_image(std::span(data, size), true);
    if (!image) return 0;
    if (image->w < 1 || image->h < 1 || image->w > MAX_IMAGE_SIDE || image->h > MAX_IMAGE_SIDE ||
        image->rgba.size() != static_cast<size_t>(image->w) * static_cast<size_t>(image->h) * 4)
        __builtin_trap();
    if (SDL_Surface* s = image_surface(*image)) SDL_FreeSurface(s);
    return 0;
}
