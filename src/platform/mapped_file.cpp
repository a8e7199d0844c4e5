// Read-only file mappings with mmap.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

// Emptying other leaves one owner, so its destructor does not unmap the same pages again.
mapped_file::mapped_file(mapped_file&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

mapped_file& mapped_file::operator=(mapped_file&& other) noexcept {
    // Without this test, a self-move would unmap the pages and then keep pointing at them.
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

mapped_file::~mapped_file() {
    if (data_) munmap(data_, size_);
}

mapped_file map_file(const std::string& path) {
    mapped_file file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not block
    if (fd < 0) return file;
    struct stat st {};
    // A directory can also be opened read-only, so the type is checked; mmap refuses a length of
    // zero.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // mmap signals failure with MAP_FAILED, which is not null.
        if (p != MAP_FAILED) {
            file.data_ = p;
            file.size_ = static_cast<size_t>(st.st_size);
        }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return file;
}
