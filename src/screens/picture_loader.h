// The select screen's pictures (#BANNER, else #STAGEFILE) load on a thread of
// their own, so scrolling never waits for a decoder: the frame loop asks for
// the selected chart's picture and takes it when it is ready. Pictures go
// through play's still-image decoder, which bounds their size and sides
// before decoding. Owns pictures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <SDL.h>

struct picture_loader_state {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
    std::string wanted_key;         // the picture asked for last: folder + "\n" + name
    uint64_t asked = 0;             // requests so far: the last one is answered even when it repeats a key
    uint64_t ready_asked = 0;       // the request ready answers
    SDL_Surface* ready = nullptr;   // decoded and scaled, not yet taken
    bool stopping = false;
    std::atomic<bool> cancel{false}; // set to stop: the decoding under way gives up
    uint64_t loaded = 0;            // pictures decoded so far
};
inline picture_loader_state pictures;

void start_picture_loader();
// Makes the picture under way give up, and joins the thread.
void stop_picture_loader();

// Asks for the picture name names in folder (relative to it); an empty name
// asks for none. Every request is answered, one for the picture asked for
// just before too (two charts can share a banner; the first one's was taken).
// name may hold several names, one a line: the first that loads is the picture.
void want_picture(const std::string& folder, const std::string& name);

// The picture asked for last once decoded (the caller owns it; null when none
// is ready, and for a picture that could not be loaded, which is never ready).
SDL_Surface* take_picture();

// Whether the thread has finished with the picture asked for last (loaded
// or not): until then a missing picture may still come.
bool picture_answered();

// The picture file's bytes decoded when they are an image play would show,
// scaled to fit w x h keeping its proportions; null otherwise, and when the
// decoding gave up (its time limit, or cancel set).
SDL_Surface* decode_picture(const std::string& bytes, int w, int h, const std::atomic<bool>* cancel = nullptr);
