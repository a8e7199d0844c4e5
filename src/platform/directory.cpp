// Directory listing and file-kind queries over opendir/readdir and stat.
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {
struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// Sets mode only on success. stat follows symbolic links, so a dangling link fails like a missing
// path.
bool stat_mode(const std::string& path, mode_t& mode) {
    struct stat st;
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
    mode = st.st_mode;
    return true;
}
} // namespace

std::optional<std::vector<std::string>> list_directory(const std::string& dir) {
    std::unique_ptr<DIR, dir_closer> d(opendir(dir.empty() ? "." : dir.c_str()));
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d.get())) {
        // Copied at once, since the next readdir may overwrite the entry.
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    return names;
}

bool is_directory(const std::string& path) {
    mode_t mode;
    // The order matters: mode is uninitialised until stat_mode returns true, and && keeps it from
    // being read after a failure.
    return stat_mode(path, mode) && S_ISDIR(mode);
}

bool is_regular_file(const std::string& path) {
    mode_t mode;
    return stat_mode(path, mode) && S_ISREG(mode);
}
