// Resource path resolution: the base directory (resource_paths) and the
// case-insensitive lookup of resource files with fallback extensions.
#include "resources/paths.h"

#include <algorithm>
#include <vector>

#include "chart/model.h"
#include "config/settings.h"
#include "platform/directory.h"
#include "platform/errors.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Components of a path written with slashes or backslashes; empty ones
// (doubled or trailing separators) are dropped.
std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        if (i > start) parts.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// dir "" is the current directory, "/" the root.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

const std::vector<std::string>& entries_named(const folder_index& index, const std::string& key) {
    static const std::vector<std::string> none;
    auto it = index.by_name.find(key);
    return it == index.by_name.end() ? none : it->second;
}

// Byte-exact spellings first; the list is in byte order already.
void append_ranked(std::vector<std::string>& out, const std::vector<std::string>& entries,
                   std::string_view exact_prefix) {
    for (const std::string& e : entries)
        if (std::string_view(e).substr(0, exact_prefix.size()) == exact_prefix) out.push_back(e);
    for (const std::string& e : entries)
        if (std::string_view(e).substr(0, exact_prefix.size()) != exact_prefix) out.push_back(e);
}

const std::optional<folder_index>& folder(const std::string& dir, listing_cache& cache) {
    auto it = cache.find(dir);
    if (it == cache.end()) {
        std::optional<folder_index> index;
        if (auto entries = list_directory(dir)) {
            index = make_folder_index(*entries);
            index->real = real_path(dir).value_or("");
        }
        it = cache.emplace(dir, std::move(index)).first;
    }
    return it->second;
}

// What a lookup shares across its folders.
struct lookup {
    listing_cache& cache;
    const resource_fence& fence;
};

void warn_refused(const std::string& name) {
    {
        std::lock_guard lock(refused_names.mutex);
        if (!refused_names.warned.insert(name).second) return;
    }
    warn("resource %s lies outside the chart's folder: not opened", name.c_str());
}

bool inside(const std::string& real, const std::string& root) {
    if (root == "/") return true;
    return real.size() >= root.size() && real.compare(0, root.size(), root) == 0 &&
           (real.size() == root.size() || real[root.size()] == '/');
}

bool inside_fence(const std::string& real, const resource_fence& fence) {
    return std::any_of(fence.roots.begin(), fence.roots.end(), [&](const std::string& root) { return inside(real, root); });
}

// The folder above dir, as written where it can be (a chart folder that is a
// link keeps the folder its link lies in).
std::string parent_of(std::string_view dir) {
    const std::vector<std::string> parts = split_components(dir);
    if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::string(dir.empty() ? "." : dir) + "/..";
    const size_t cut = dir.find_last_of("/\\", dir.find_last_not_of("/\\"));
    if (cut == std::string_view::npos) return ".";
    return cut == 0 ? "/" : std::string(dir.substr(0, cut));
}

std::optional<opened_resource> open_in(const std::string& dir, const std::string& name,
                                       ext_list exts, const lookup& at) {
    const auto& index = folder(dir, at.cache);
    if (!index) return std::nullopt;
    for (const std::string& entry : candidate_entries(*index, name, exts)) {
        std::string full = join(dir, entry);
        // A directory or a device with the name is no resource (and a FIFO
        // would block the open); a link is followed to see where it leads.
        const entry_kind kind = entry_kind_of(full);
        if (kind != entry_kind::regular && (kind != entry_kind::link || !is_regular_file(full))) continue;
        const std::optional<std::string> real =
            kind == entry_kind::regular && !index->real.empty() ? join(index->real, entry) : real_path(full);
        if (!real) continue;
        if (!inside_fence(*real, at.fence)) {
            warn_refused(full);  // a link out of the package
            return std::nullopt;
        }
        if (std::FILE* f = open_regular_file(*real))
            return opened_resource{full, std::unique_ptr<std::FILE, file_closer>(f)};
    }
    return std::nullopt;
}

// Walks the directory components from dirs[i] on, then opens the name.
std::optional<opened_resource> search(const std::string& dir, const std::vector<std::string>& dirs,
                                      size_t i, const std::string& name, ext_list exts,
                                      const lookup& at) {
    if (i == dirs.size()) return open_in(dir, name, exts, at);
    const std::string& comp = dirs[i];
    std::string exact = join(dir, comp);
    if (comp == "." || comp == ".." || is_directory(exact))
        return search(exact, dirs, i + 1, name, exts, at);
    const auto& index = folder(dir, at.cache);
    if (!index) return std::nullopt;
    // Other spellings of the directory, in byte order.
    for (const std::string& v : entries_named(*index, lower_case(comp))) {
        if (!is_directory(join(dir, v))) continue;
        if (auto found = search(join(dir, v), dirs, i + 1, name, exts, at)) return found;
    }
    return std::nullopt;
}

// Empties a resource name of the chart that leaves its package, warning once.
void refuse_if_outside(std::string& name) {
    if (name.empty() || name_stays_in_package(name)) return;
    warn_refused(name);
    name.clear();
}

} // namespace

folder_index make_folder_index(const std::vector<std::string>& entries) {
    folder_index index;
    index.by_name.reserve(entries.size());
    for (const std::string& e : entries) index.by_name[lower_case(e)].push_back(e);
    for (auto& [key, list] : index.by_name) std::sort(list.begin(), list.end());
    return index;
}

std::vector<std::string> candidate_entries(const folder_index& index, const std::string& name,
                                           ext_list exts) {
    std::vector<std::string> out;
    const std::string key = lower_case(name);
    append_ranked(out, entries_named(index, key), name);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return out;
    const std::string_view stem = std::string_view(name).substr(0, dot);
    const std::string lower_stem = lower_case(stem);
    std::vector<std::string> keys_seen{key};
    for (const char* ext : exts) {
        // An entry answers to its first key only: the name itself, or the
        // first extension it ends in. An empty extension names no other file.
        std::string fallback = lower_stem + lower_case(ext);
        if (fallback.size() == stem.size() ||
            std::find(keys_seen.begin(), keys_seen.end(), fallback) != keys_seen.end())
            continue;
        append_ranked(out, entries_named(index, fallback), stem);
        keys_seen.push_back(std::move(fallback));
    }
    return out;
}

std::string resource_base_for(std::string_view path_wav, std::string_view bmspath) {
    if (!path_wav.empty()) {
        std::string base(path_wav);
        std::replace(base.begin(), base.end(), '\\', '/');
        return base;
    }
    size_t cut = bmspath.find_last_of("/\\");
    if (cut == std::string_view::npos) return "";
    // A chart in the root directory: its directory is "/", not the current one.
    if (cut == 0 && bmspath[0] == '/') return "/";
    return std::string(bmspath.substr(0, cut));
}

void forget_resource_listings() { resource_paths.listings = {}; }

resource_fence fence_around(std::string_view chart_folder) {
    resource_fence fence;
    const std::string folder = chart_folder.empty() ? "." : std::string(chart_folder);
    for (const std::string& dir : {folder, parent_of(folder), folder + "/.."})
        if (auto real = real_path(dir); real && std::find(fence.roots.begin(), fence.roots.end(), *real) == fence.roots.end())
            fence.roots.push_back(std::move(*real));
    return fence;
}

bool name_stays_in_package(std::string_view name) {
    if (name.empty()) return true;
    if (is_separator(name[0])) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    int depth = 0;
    for (const std::string& part : split_components(name)) {
        if (part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < -1) return false;
    }
    return true;
}

void set_resource_base() {
    forget_resource_listings();
    const std::string bmspath = settings.bmspath.value_or("");
    resource_paths.basedir = resource_base_for(chart.string[S_BASEPATH], bmspath);
    resource_paths.fence = fence_around(resource_base_for("", bmspath));
    resource_paths.fenced = true;
    for (std::string& name : chart.sndpath) refuse_if_outside(name);
    for (std::string& name : chart.imgpath) refuse_if_outside(name);
    refuse_if_outside(chart.string[S_STAGEFILE]);
}

std::optional<opened_resource> open_resource_file(std::string_view base, std::string_view path,
                                                  ext_list exts, listing_cache* cache,
                                                  const resource_fence* fence) {
    // No file name holds a NUL byte; the C library would cut the path there.
    if (base.find('\0') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (!name_stays_in_package(path)) {
        warn_refused(std::string(path));
        return std::nullopt;
    }
    std::vector<std::string> dirs = split_components(base);
    std::vector<std::string> rel = split_components(path);
    if (rel.empty()) return std::nullopt;
    // A path ending in a separator names a directory, never a file.
    if (is_separator(path.back())) return std::nullopt;
    std::string name = rel.back();
    rel.pop_back();
    dirs.insert(dirs.end(), rel.begin(), rel.end());
    std::string root = !base.empty() && base[0] == '/' ? "/" : "";
    listing_cache fresh;
    const resource_fence around_base = fence ? resource_fence{} : fence_around(base);
    return search(root, dirs, 0, name, exts, lookup{cache ? *cache : fresh, fence ? *fence : around_base});
}

std::optional<opened_resource> open_resource_with_fallbacks(std::string_view base,
                                                            std::string_view path, ext_list exts,
                                                            listing_cache* cache,
                                                            const resource_fence* fence) {
    const resource_fence around_base = fence ? resource_fence{} : fence_around(base);
    if (!fence) fence = &around_base;
    if (auto found = open_resource_file(base, path, exts, cache, fence)) return found;
    if (is_valid_utf8(path)) return std::nullopt;
    // Converted before splitting: a CP932 trail byte may be 0x5C, a backslash.
    auto converted = cp932_to_utf8(path);
    if (!converted) return std::nullopt;
    return open_resource_file(base, *converted, exts, cache, fence);
}

std::optional<std::string> find_resource_file(std::string_view base, std::string_view path,
                                              ext_list exts) {
    auto found = open_resource_with_fallbacks(base, path, exts);
    if (!found) return std::nullopt;
    return found->path;
}

namespace {
// The chart's fence once set_resource_base has run; before, the base's own.
const resource_fence* play_fence() {
    return resource_paths.fenced ? &resource_paths.fence : nullptr;
}
}  // namespace

std::optional<std::string> resolve_relative_file(std::string_view path, ext_list exts) {
    auto found = open_resource_with_fallbacks(resource_paths.basedir, path, exts,
                                              &resource_paths.listings, play_fence());
    if (!found) return std::nullopt;
    return std::move(found->path);
}

SDL_RWops* resolve_relative_path(std::string_view path, ext_list exts) {
    auto found = open_resource_with_fallbacks(resource_paths.basedir, path, exts,
                                              &resource_paths.listings, play_fence());
    if (!found) return nullptr;
    std::FILE* f = found->file.release();
    SDL_RWops* rw = SDL_RWFromFP(f, 1);
    if (!rw) std::fclose(f);
    return rw;
}
