// Hashes of chart files (OpenSSL's libcrypto) and the bounded file read the
// scan and the recording share.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.h"

// Longest chart the library reads: the reader's own bound.
inline constexpr size_t MAX_LIBRARY_CHART_BYTES = size_t{256} << 20;

file_hashes hash_bytes(std::string_view bytes);
std::string sha256_of(std::string_view bytes);

// The bytes of a regular file of at most limit bytes; nothing otherwise (a
// directory, a FIFO or a device is never read).
std::optional<std::string> read_file_bytes(const std::string& path, size_t limit);
