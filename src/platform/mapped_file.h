// A regular file mapped read-only into memory (POSIX mmap): its pages are read
// when touched and shared with the system's file cache.
#pragma once

#include <cstddef>
#include <string>

// Owns its mapping; unmapped when it goes.
class mapped_file {
public:
    mapped_file() = default;
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;
    mapped_file(mapped_file&& other) noexcept;
    mapped_file& operator=(mapped_file&& other) noexcept;
    ~mapped_file();

    const void* data() const { return data_; }
    size_t size() const { return size_; }
    bool mapped() const { return data_ != nullptr; }

private:
    friend mapped_file map_file(const std::string& path);
    void* data_ = nullptr;
    size_t size_ = 0;
};

// The file mapped; not mapped when it is no regular non-empty file or cannot be read.
mapped_file map_file(const std::string& path);
