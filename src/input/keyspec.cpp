// Key presets and key specifications (to be written).
#include "input/keyspec.h"

int parse_key_spec(std::string_view, int) { return -1; }
void select_key_layout() {}
