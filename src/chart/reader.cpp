// The BMS reader (to be written).
#include "chart/reader.h"

void parse_bms(rng_state&) {}
void parse_bms_text(std::string_view, rng_state&) {}
int compare_bmsline(std::string_view, std::string_view) { return 0; }
