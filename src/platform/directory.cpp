// Directory listing (to be written).
#include "platform/directory.h"

std::optional<std::vector<std::string>> list_directory(const std::string&) { return std::nullopt; }
