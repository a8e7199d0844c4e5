// Resource path resolution (to be written).
#include "resources/paths.h"

void set_resource_base() {}
SDL_RWops* resolve_relative_path(std::string_view, ext_list) { return nullptr; }
