// The picture thread: waits for a request, finds the file as the play's
// resource lookup would, checks and decodes it, and scales it to the panel.
// Owns pictures.
#include "screens/picture_loader.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "gfx/video.h"
#include "resources/paths.h"
#include "screens/select_screen.h"

namespace {

constexpr size_t MAX_PICTURE_BYTES = 16 << 20;
constexpr int MAX_PICTURE_SIDE = 4096;

uint32_t big_endian(const std::string& b, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

int32_t little_endian(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

bool side_ok(int64_t side) { return side > 0 && side <= MAX_PICTURE_SIDE; }

unsigned byte_at(const std::string& b, size_t at) { return static_cast<unsigned char>(b[at]); }

// A JPEG's sides from its first frame header (SOF0 to SOF15 but DHT, JPG and
// DAC), walking the segments from the start; false when there is none.
bool jpeg_sides_ok(const std::string& b) {
    size_t at = 2;
    while (at + 9 < b.size()) {
        if (byte_at(b, at) != 0xff) return false;
        const unsigned marker = byte_at(b, at + 1);
        if (marker == 0xff) { ++at; continue; }  // fill bytes
        const size_t length = byte_at(b, at + 2) << 8 | byte_at(b, at + 3);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return side_ok(byte_at(b, at + 5) << 8 | byte_at(b, at + 6)) &&
                   side_ok(byte_at(b, at + 7) << 8 | byte_at(b, at + 8));
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

// PNG, JPEG and BMP alone, with the sides a header declares checked before
// anything is decoded (SDL_image's GIF reader crashes on crafted files).
bool acceptable_picture(const std::string& b) {
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return side_ok(big_endian(b, 16)) && side_ok(big_endian(b, 20));
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const int64_t h = little_endian(b, 22);
        return side_ok(little_endian(b, 18)) && side_ok(h < 0 ? -h : h);
    }
    return b.size() >= 4 && byte_at(b, 0) == 0xff && byte_at(b, 1) == 0xd8 && jpeg_sides_ok(b);
}

std::string read_bounded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    bytes.resize(MAX_PICTURE_BYTES + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > MAX_PICTURE_BYTES) bytes.clear();
    return bytes;
}

SDL_Surface* load(const std::string& folder, const std::string& name) {
    auto path = find_resource_file(folder, name, IMAGE_EXTS);
    if (!path) return nullptr;
    return decode_picture(read_bounded(*path), PICTURE_W, PICTURE_H);
}

void run_worker() {
    std::unique_lock lock(pictures.mutex);
    std::string done_key;
    while (true) {
        pictures.wake.wait(lock, [&] { return pictures.stopping || pictures.wanted_key != done_key; });
        if (pictures.stopping) return;
        const std::string key = pictures.wanted_key;
        const std::string folder = key.substr(0, key.find('\n'));
        const std::string name = key.substr(key.find('\n') + 1);
        lock.unlock();
        SDL_Surface* picture = name.empty() ? nullptr : load(folder, name);
        lock.lock();
        done_key = key;
        ++pictures.loaded;
        if (pictures.ready) SDL_FreeSurface(pictures.ready);
        pictures.ready = picture;
        pictures.ready_key = key;
    }
}

}  // namespace

SDL_Surface* decode_picture(const std::string& bytes, int w, int h) {
    if (!acceptable_picture(bytes)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return nullptr;
    SDL_Surface* image = IMG_Load_RW(rw, 1);
    if (!image) return nullptr;
    if (!side_ok(image->w) || !side_ok(image->h)) {
        SDL_FreeSurface(image);
        return nullptr;
    }
    SDL_Surface* plain = newsurface(image->w, image->h);
    SDL_BlitSurface(image, nullptr, plain, nullptr);
    SDL_FreeSurface(image);
    const double scale = std::min(1.0, std::min(static_cast<double>(w) / plain->w, static_cast<double>(h) / plain->h));
    const int tw = std::max(1, static_cast<int>(plain->w * scale)), th = std::max(1, static_cast<int>(plain->h * scale));
    if (tw == plain->w && th == plain->h) return plain;
    SDL_Surface* scaled = newsurface(tw, th);
    bicubic_scale(plain, scaled);
    SDL_FreeSurface(plain);
    return scaled;
}

void start_picture_loader() {
    if (pictures.worker.joinable()) return;
    pictures.stopping = false;
    pictures.worker = std::thread(run_worker);
}

void stop_picture_loader() {
    {
        std::lock_guard lock(pictures.mutex);
        pictures.stopping = true;
    }
    pictures.wake.notify_all();
    if (pictures.worker.joinable()) pictures.worker.join();
    if (pictures.ready) SDL_FreeSurface(pictures.ready);
    pictures.ready = nullptr;
    pictures.wanted_key.clear();
    pictures.ready_key.clear();
}

void want_picture(const std::string& folder, const std::string& name) {
    const std::string key = folder + "\n" + name;
    {
        std::lock_guard lock(pictures.mutex);
        if (key == pictures.wanted_key) return;
        pictures.wanted_key = key;
    }
    pictures.wake.notify_all();
}

SDL_Surface* take_picture() {
    std::lock_guard lock(pictures.mutex);
    if (!pictures.ready || pictures.ready_key != pictures.wanted_key) return nullptr;
    SDL_Surface* picture = pictures.ready;
    pictures.ready = nullptr;
    return picture;
}
