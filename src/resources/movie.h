// BGA movies on FFmpeg's libraries: each movie decodes on a thread of its own
// into its image's 256 x 256 surface, at the pace of its own timestamps.
// Owns the open movies (movies) and FFmpeg's logging setting.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <SDL.h>

struct bga_movie; // one open movie with its decoding thread (movie.cpp)

struct movie_closer {
    void operator()(bga_movie* m) const;
};

// Every open movie, owned here so that the process's exit stops and joins
// their threads. Written only by movie.cpp.
struct movies_state {
    std::vector<std::unique_ptr<bga_movie, movie_closer>> open;
    // Asks every thread to stop at once, then joins them.
    ~movies_state();
};
inline movies_state movies;

// The file names that are movies: ".mpg", ".mpeg", ".m1v", ".m2v", ".mp4",
// ".m4v", ".avi", ".wmv", ".webm", ".mkv", ".ogv", ".flv", in any case.
bool is_movie_name(std::string_view name);

// Opens the movie in rw (taken over and closed in every case) for frames into
// target, a 256 x 256 surface of newsurface's format that must outlive the
// movie. Null when it cannot be opened, has no decodable video stream, or its
// frames are larger than 4096 x 4096. The movie starts stopped at its
// beginning and loops at its end; where reading runs dry instead (16 MiB
// read with no packet, as in a file padded with zeros, or a read past its
// deadline) it ends for good, its last frame kept. The container is read
// with a fixed list of movie demuxers and may open nothing else. While it
// opens (at most 3 s), poll, when given, is called at least every 20 ms: it
// may end the process.
// When the movie's thread cannot be started, its first frame is left in
// target, *still (when given) is set, and the result is null.
bga_movie* open_movie(SDL_RWops* rw, SDL_Surface* target, void (*poll)() = nullptr, bool* still = nullptr);

// Stops the movie's thread and forgets it; null does nothing. Waits at most
// 100 ms for the thread (so does the process's exit, for each movie).
void close_movie(bga_movie* m);

// Playback. A movie plays from where it stands; rewind puts it back to its
// beginning (while playing too). None of them waits for the decoder.
void movie_play(bga_movie* m);
void movie_stop(bga_movie* m);
void movie_rewind(bga_movie* m);

// Held while the movie's surface is read: the decoder copies a new frame in
// only under the same lock, so a blit never sees half a frame.
std::unique_lock<std::mutex> lock_movie_surface(bga_movie* m);

// Frames copied into the surface since the movie was opened.
int movie_frames_shown(bga_movie* m);
