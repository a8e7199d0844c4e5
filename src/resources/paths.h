// Resource path resolution: the base directory, and the lookup of a chart's
// resource names without regard to case, with fallback extensions.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "text/encoding.h"

// FLAC and Opus come after the classic three: packages that ship their
// keysounds in those formats keep the chart's .wav names.
inline constexpr std::array<const char*, 5> SOUND_EXTS = {".wav", ".ogg", ".mp3", ".flac", ".opus"};
inline constexpr std::array<const char*, 5> IMAGE_EXTS = {".bmp", ".png", ".jpg", ".jpeg", ".gif"};
using ext_list = std::span<const char* const>; // empty: no fallback

// One folder's entries by their name in lower case (ASCII letters only, as
// names are compared), each list in byte order: a name, and each of its
// fallback names, is then one probe however many files the folder holds.
struct folder_index {
    std::unordered_map<std::string, std::vector<std::string>> by_name;
    std::string real;  // the folder's real path (links resolved), once it is read from disk
};

// The index of a folder's entries (in any order).
folder_index make_folder_index(const std::vector<std::string>& entries);

// The entries of an indexed folder that name may mean, in the order they are
// tried: the name itself, then its stem with each extension of exts in list
// order, byte-exact spellings first within each, then in byte order.
std::vector<std::string> candidate_entries(const folder_index& index, const std::string& name,
                                           ext_list exts);

// Folder indexes by directory, built once while resources load: a chart's
// directory often holds thousands of files, and reading or scanning it again
// for each of them would cost seconds.
using listing_cache = std::map<std::string, std::optional<folder_index>>;

// Where a chart's resources may lie: the real paths of its folder and of the
// folder above it (packages share files between their difficulty folders).
// A file whose real path lies elsewhere, through a name or a link, is refused.
struct resource_fence {
    std::vector<std::string> roots;
};

// The fence around a chart's folder ("" is the current directory).
resource_fence fence_around(std::string_view chart_folder);

// Whether a resource name stays inside the chart's folder or the one above
// it, as written: not absolute (no leading separator, no drive letter), and
// its ".." never climbing more than one folder above where it starts.
bool name_stays_in_package(std::string_view name);

// Written only by paths.cpp.
struct resource_paths_state {
    std::string basedir;    // resource base directory, no trailing separator, may be empty
    listing_cache listings; // used by resolve_relative_path; emptied by forget_resource_listings
    resource_fence fence;   // around the chart's folder, #PATH_WAV or not
    bool fenced = false;    // fence set (an empty one refuses every file); else the base's own
};
inline resource_paths_state resource_paths;

// The names already warned about as refused, so that a name given by many
// slots (or a banner shown again) warns once. Written only by paths.cpp,
// from any thread.
struct refused_names_state {
    std::mutex mutex;
    std::set<std::string> warned;
};
inline refused_names_state refused_names;

// Derives the base directory from #PATH_WAV or the chart's path into
// resource_paths.basedir, and the fence from the chart's folder
// (settings.bmspath itself is left as it is). The chart's resource names that
// leave its package (name_stays_in_package) are refused: each warns once and
// is emptied, so that nothing looks for it and the loaders skip it.
void set_resource_base();

// The base directory for a #PATH_WAV text (empty when none) and a chart path:
// #PATH_WAV with slashes for backslashes, else the chart's directory.
std::string resource_base_for(std::string_view path_wav, std::string_view bmspath);

// Opens the resource named path (as written in the chart) for reading; null
// when nothing matches or opens. The caller owns the stream; closing it
// closes the file. Directory listings are kept until forget_resource_listings.
SDL_RWops* resolve_relative_path(std::string_view path, ext_list exts);

// The file resolve_relative_path would open, closed again: for loaders that
// open it elsewhere (the sound decoding threads). Uses the kept listings.
std::optional<std::string> resolve_relative_file(std::string_view path, ext_list exts);

// Drops the kept directory listings (at the end of loading).
void forget_resource_listings();

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct opened_resource {
    std::string path;                              // the file actually opened
    std::unique_ptr<std::FILE, file_closer> file;  // open in mode "rb"
};

// The lookup behind resolve_relative_path, for a given base: every component
// of path is matched without regard to ASCII case (an exact-case directory
// wins), the last one also against its stem with each extension of exts.
// Candidates are tried in a fixed order: the exact name, then the fallback
// extensions in list order, byte-exact spellings first; the first one that is
// a regular file and opens is returned. Listings are read afresh unless a
// cache is given; each folder is read and indexed once per cache. A path that
// leaves the package, and a file whose real path lies outside the fence
// (fence_around(base) when none is given), is refused with one warning.
std::optional<opened_resource> open_resource_file(std::string_view base, std::string_view path,
                                                  ext_list exts, listing_cache* cache = nullptr,
                                                  const resource_fence* fence = nullptr);

// open_resource_file, then a second try with path converted from CP932 when
// it is not valid UTF-8 (charts made on Japanese systems keep Shift-JIS
// names while the unpacked files have UTF-8 names).
std::optional<opened_resource> open_resource_with_fallbacks(std::string_view base,
                                                            std::string_view path, ext_list exts,
                                                            listing_cache* cache = nullptr,
                                                            const resource_fence* fence = nullptr);

// The path open_resource_with_fallbacks would open, the file closed again
// (base is the chart's folder: the fence is around it).
std::optional<std::string> find_resource_file(std::string_view base, std::string_view path,
                                              ext_list exts);
