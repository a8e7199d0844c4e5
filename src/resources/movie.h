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
};
inline movies_state movies;

// The file names that are movies: ".mpg", ".mpeg", ".m1v", ".m2v", ".mp4",
// ".m4v", ".avi", ".wmv", ".webm", ".mkv", ".ogv", ".flv", in any case.
bool is_movie_name(std::string_view name);

// Opens the movie in rw (taken over and closed in every case) for frames into
// target, a 256 x 256 surface of newsurface's format that must outlive the
// movie. Null when it cannot be opened or has no decodable video stream. The
// movie starts stopped at its beginning and loops at its end.
bga_movie* open_movie(SDL_RWops* rw, SDL_Surface* target);

// Stops the movie's thread and forgets it; null does nothing.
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
