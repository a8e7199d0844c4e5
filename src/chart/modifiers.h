// Lane modifiers: mirror, shuffle and random rearrange key channels.
#pragma once

#include "chart/model.h"

// Applies one modifier to the lanes keyorder[begin..end-1].
void shuffle_bms(int modifier, rng_state& state, int begin, int end);

// Applies settings.opt_modf to each side as the layout asks.
void apply_lane_modifier(rng_state& state);
