// The picture thread: waits for a request, finds the file as the play's
// resource lookup would, decodes it as play decodes still images, and scales
// it to the panel. Owns pictures.
#include "screens/picture_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

#include "chart/model.h"
#include "gfx/video.h"
#include "resources/image_decode.h"
#include "resources/paths.h"
#include "screens/select_screen.h"

namespace {

constexpr size_t MAX_PICTURE_BYTES = 16 << 20;

// An empty string stands for a file that won't open, an empty one and one over the limit alike.
std::string read_bounded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    // One byte more than the limit is asked for, so a file of exactly the limit can be told from a
    // larger one.
    bytes.resize(MAX_PICTURE_BYTES + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > MAX_PICTURE_BYTES) bytes.clear();
    return bytes;
}

SDL_Surface* load_one(const std::string& folder, const std::string& name) {
    auto path = find_resource_file(folder, name, IMAGE_EXTS);
    if (!path) return nullptr;
    return decode_picture(read_bounded(*path), PICTURE_W, PICTURE_H, &pictures.cancel);
}

// The first of the names, one a line, that loads: a #BANNER naming a missing
// or broken file falls back to the #STAGEFILE after it.
SDL_Surface* load(const std::string& folder, const std::string& names) {
    size_t at = 0;
    while (at <= names.size()) {
        // Without a further newline find gives npos, which min turns into the end. For
        // "a.png\nb.png" the pieces are 0 to 5 and 6 to 11, then at becomes 12 and the loop ends;
        // empty lines are skipped.
        const size_t end = std::min(names.find('\n', at), names.size());
        if (end > at)
            if (SDL_Surface* picture = load_one(folder, names.substr(at, end - at))) return picture;
        at = end + 1;
    }
    return nullptr;
}

// A picture that cannot be had for want of memory is no picture: this
// thread never ends the process, the select shows the panel without it.
SDL_Surface* load_on_worker(const std::string& folder, const std::string& names) {
    // An exception leaving a thread's function would terminate the process, so it has to stop
    // here.
    try {
        const memory_errors_throw memory_errors_come_back;
        return load(folder, names);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void run_worker() {
    std::unique_lock lock(pictures.mutex);
    uint64_t done = 0;
    while (true) {
        // The predicate is tested before sleeping, so a request made before the thread got here is
        // not missed. Requests that pile up during a load collapse into the latest.
        pictures.wake.wait(lock, [&] { return pictures.stopping || pictures.asked != done; });
        if (pictures.stopping) return;
        const std::string key = pictures.wanted_key;
        const uint64_t request = pictures.asked;
        const std::string folder = key.substr(0, key.find('\n'));
        const std::string name = key.substr(key.find('\n') + 1);
        // Loading runs unlocked, so that want_picture and take_picture don't block for the length
        // of a decode.
        lock.unlock();
        SDL_Surface* picture = name.empty() ? nullptr : load_on_worker(folder, name);
        lock.lock();
        // The number read before loading, not the current asked: if request 4 arrives while 3
        // loads, done is 3 and the next wait returns at once.
        done = request;
        ++pictures.loaded;
        // A picture nobody took is still owned here and is freed before its replacement.
        if (pictures.ready) SDL_FreeSurface(pictures.ready);
        pictures.ready = picture;
        // Set even when the picture is null, which is how picture_answered learns that there is
        // none.
        pictures.ready_asked = request;
    }
}

}  // namespace

// The caller owns the returned surface; null means that decoding failed or was cancelled.
SDL_Surface* decode_picture(const std::string& bytes, int w, int h, const std::atomic<bool>* cancel) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    decode_watch watch;
    watch.cancel = cancel;
    const std::optional<decoded_image> decoded = decode_image({data, bytes.size()}, false, watch);
    if (!decoded) return nullptr;
    SDL_Surface* image = image_surface(*decoded);
    if (!image) return nullptr;
    SDL_Surface* plain = newsurface(image->w, image->h);
    SDL_BlitSurface(image, nullptr, plain, nullptr);
    SDL_FreeSurface(image);
    // Capped at 1, so small pictures are not enlarged. A 1024x512 image in a 256x256 box gets
    // min(0.25, 0.5) and becomes 256x128.
    const double scale = std::min(1.0, std::min(static_cast<double>(w) / plain->w, static_cast<double>(h) / plain->h));
    // A very flat image would otherwise round down to a side of 0.
    const int tw = std::max(1, static_cast<int>(plain->w * scale)), th = std::max(1, static_cast<int>(plain->h * scale));
    if (tw == plain->w && th == plain->h) return plain;
    SDL_Surface* scaled = newsurface(tw, th);
    bicubic_scale(plain, scaled);
    SDL_FreeSurface(plain);
    return scaled;
}

void start_picture_loader() {
    // Joinable means the worker was started and not yet joined, so a second call does nothing.
    if (pictures.worker.joinable()) return;
    pictures.stopping = false;
    pictures.cancel = false;
    pictures.worker = std::thread(run_worker);
}

void stop_picture_loader() {
    {
        std::lock_guard lock(pictures.mutex);
        // Set under the mutex, so it can't slip between the worker's test and its sleep and lose
        // the wake-up.
        pictures.stopping = true;
    }
    pictures.cancel = true;
    pictures.wake.notify_all();
    // The join comes before the cleanup because the worker may still store a last picture in
    // ready.
    if (pictures.worker.joinable()) pictures.worker.join();
    if (pictures.ready) SDL_FreeSurface(pictures.ready);
    pictures.ready = nullptr;
    pictures.wanted_key.clear();
    // A restarted worker counts from done = 0, so a leftover asked would look like a new request.
    pictures.asked = pictures.ready_asked = 0;
}

void want_picture(const std::string& folder, const std::string& name) {
    {
        std::lock_guard lock(pictures.mutex);
        pictures.wanted_key = folder + "\n" + name;
        // Makes any earlier answer stale at once. An empty name counts too and is answered with no
        // picture.
        ++pictures.asked;
    }
    pictures.wake.notify_all();
}

// Hands ownership to the caller, once per request; null while the latest request is unanswered.
SDL_Surface* take_picture() {
    std::lock_guard lock(pictures.mutex);
    if (!pictures.ready || pictures.ready_asked != pictures.asked) return nullptr;
    SDL_Surface* picture = pictures.ready;
    pictures.ready = nullptr;
    return picture;
}

// Tells a null from take_picture that means no picture from one that means still loading.
bool picture_answered() {
    std::lock_guard lock(pictures.mutex);
    return pictures.ready_asked == pictures.asked;
}
