// Still images of the chart (#BMP keys, the stage image): the format is told
// from the file's bytes, the size is checked from the header before anything
// is decoded, and each format goes to a decoder of its own: libpng for PNG,
// libjpeg-turbo for JPEG, giflib for GIF, and this unit's own readers for BMP
// and TGA. The core works on bytes in memory; a thin seam makes the surface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <SDL.h>

// Images wider or taller than this are refused: a 4096 x 4096 image already
// takes 64 MiB once decoded.
inline constexpr int MAX_IMAGE_SIDE = 4096;
// Image files larger than this are refused before they are read: enough for
// an uncompressed 4096 x 4096 image of any depth these formats have.
inline constexpr size_t MAX_IMAGE_FILE_BYTES = size_t{160} << 20;

// Every decoding ends within this time, given up when it would take longer
// (a crafted file can cost seconds of a core in any decoder).
inline constexpr auto IMAGE_DECODE_TIME_LIMIT = std::chrono::seconds(2);
// While an image decodes, its poll function is called about this often.
inline constexpr auto IMAGE_POLL_INTERVAL = std::chrono::milliseconds(20);

// What else bounds one decoding: poll (when given) is called on the decoding
// thread at least every IMAGE_POLL_INTERVAL and may end the process (the
// loading phase's quit check); cancel (when given) is read as often, and once
// set by another thread the decoding gives up.
struct decode_watch {
    void (*poll)() = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::steady_clock::duration time_limit = IMAGE_DECODE_TIME_LIMIT;
};

enum class image_format { unknown, bmp, png, jpeg, gif, tga };

// A decoded image: w x h pixels of four bytes each (red, green, blue, alpha),
// rows from the top. With has_alpha unset every alpha byte is 255 and the
// loader keys out black instead.
struct decoded_image {
    int w = 0;
    int h = 0;
    bool has_alpha = false;
    std::vector<uint8_t> rgba;
};

// The format the bytes are in, by their signature. TGA has none: it is taken
// only when may_be_tga is set (the file is named .tga) and its header is sane.
image_format sniff_image_format(std::span<const uint8_t> bytes, bool may_be_tga);

// The width and height the header claims; nothing when there is no readable
// header of the sniffed format.
struct image_size {
    int w, h;
};
std::optional<image_size> read_image_size(std::span<const uint8_t> bytes, bool may_be_tga);

// Decodes a whole image file; nothing when its format is unknown, its header
// claims no pixels or more than MAX_IMAGE_SIDE on a side, or its data is
// damaged (a JPEG cut inside its picture data still loads, the rest grey, as
// it always did), or the decoding was given up (watch). Never writes to the
// standard streams. Safe on any bytes.
std::optional<decoded_image> decode_image(std::span<const uint8_t> bytes, bool may_be_tga,
                                          const decode_watch& watch = {});

// The decoded image as a 32-bit software surface (with an alpha mask when it
// has alpha); null when SDL cannot make one.
SDL_Surface* image_surface(const decoded_image& image);

// Decodes the bytes straight into a 32-bit software surface, bytes blue,
// green, red, alpha (the alpha mask only when the image has alpha); null on
// any failure. Calls SDL: main thread.
SDL_Surface* decode_image_surface(std::span<const uint8_t> bytes, bool may_be_tga, const decode_watch& watch = {});

// Reads the stream (at most MAX_IMAGE_FILE_BYTES) and decodes it straight
// into a 32-bit software surface, bytes blue, green, red, alpha (the alpha
// mask only when the image has alpha); null on any failure. Takes ownership
// of rw and closes it. Main thread (SDL's error text).
SDL_Surface* load_image(SDL_RWops* rw, bool may_be_tga, const decode_watch& watch = {});

// Whether a file name calls for a TGA image (ends in ".tga", any case).
bool is_tga_name(std::string_view name);
