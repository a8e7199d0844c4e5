// Directory listing for the resource lookup.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The names of the entries of dir (without "." and ".."); nothing when it
// cannot be read.
std::optional<std::vector<std::string>> list_directory(const std::string& dir);
