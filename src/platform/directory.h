// Directory listing and file-kind queries for the resource lookup (POSIX).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The names of the entries of dir (without "." and ".."), in the order the
// system lists them; nothing when it cannot be read. An empty dir means the
// current directory.
std::optional<std::vector<std::string>> list_directory(const std::string& dir);

// Whether path names a directory (symbolic links followed).
bool is_directory(const std::string& path);

// Whether path names a regular file (symbolic links followed).
bool is_regular_file(const std::string& path);
