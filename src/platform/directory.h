// Directory listing, file-kind queries and the opening of regular files for
// the resource lookup (POSIX).
#pragma once

#include <cstdio>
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

// What a path names itself, a symbolic link not followed.
enum class entry_kind { missing, regular, directory, link, other };
entry_kind entry_kind_of(const std::string& path);

// The path with every symbolic link, "." and ".." resolved (realpath); an
// empty path is the current directory; nothing when some part is missing.
std::optional<std::string> real_path(const std::string& path);

// Opens path for reading in mode "rb" when it is a regular file (links
// followed); null otherwise. A FIFO or a device is never opened at all
// (opening one can block or act), nor one put in the file's place meanwhile.
std::FILE* open_regular_file(const std::string& path);
