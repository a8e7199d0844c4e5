// Directory listing, file-kind queries and opening regular files only, over
// opendir/readdir, stat and open.
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {
// unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// Follows links. On failure mode stays unset, so callers must test the result before reading it.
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
    return stat_mode(path, mode) && S_ISDIR(mode);
}

bool is_regular_file(const std::string& path) {
    mode_t mode;
    return stat_mode(path, mode) && S_ISREG(mode);
}

entry_kind entry_kind_of(const std::string& path) {
    struct stat st;
    // lstat describes the link itself, so a dangling link counts as link, not missing; missing
    // covers every lstat failure.
    if (::lstat(path.empty() ? "." : path.c_str(), &st) != 0) return entry_kind::missing;
    if (S_ISREG(st.st_mode)) return entry_kind::regular;
    if (S_ISDIR(st.st_mode)) return entry_kind::directory;
    if (S_ISLNK(st.st_mode)) return entry_kind::link;
    return entry_kind::other;
}

std::optional<std::string> real_path(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string text = real;
    std::free(real);
    return text;
}

std::FILE* open_regular_file(const std::string& path) {
    // An empty path is looked up as ".", a directory, so it is refused here.
    if (!is_regular_file(path)) return nullptr;
    // Non-blocking, so that a FIFO swapped in after the check cannot block
    // the open; the descriptor's own kind is what decides.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    // fstat asks about the file actually opened, whatever path names by now. F_SETFL with 0 then
    // clears O_NONBLOCK; close-on-exec is a descriptor flag and stays.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    // On success the stream owns fd and fclose closes it; only a failed fdopen leaves it to be
    // closed here.
    if (!f) ::close(fd);
    return f;
}
