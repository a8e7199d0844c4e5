// Lane modifiers (to be written).
#include "chart/modifiers.h"

void shuffle_bms(int, rng_state&, int, int) {}
void apply_lane_modifier(rng_state&) {}
