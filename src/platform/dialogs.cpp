// Desktop dialogs (to be written).
#include "platform/dialogs.h"

std::optional<std::string> choose_chart_file() { return std::nullopt; }
void show_fatal_box(const std::string&) {}
