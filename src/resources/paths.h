// Resource path resolution: the base directory, and the lookup of a chart's
// resource names without regard to case, with fallback extensions.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <SDL.h>

inline constexpr std::array<const char*, 3> SOUND_EXTS = {".wav", ".ogg", ".mp3"};
inline constexpr std::array<const char*, 5> IMAGE_EXTS = {".bmp", ".png", ".jpg", ".jpeg", ".gif"};
using ext_list = std::span<const char* const>; // empty: no fallback

// Written only by paths.cpp.
struct resource_paths_state {
    std::string basedir; // resource base directory, no trailing separator, may be empty
};
inline resource_paths_state resource_paths;

// Derives the base directory from #PATH_WAV or the chart's path.
void set_resource_base();

// Opens the resource named path (as written in the chart) for reading; null
// when nothing matches or opens. The caller owns the stream.
SDL_RWops* resolve_relative_path(std::string_view path, ext_list exts);
