// Lane modifiers: mirror, shuffle and random rearrange key channels by
// rewriting the chan of objects. No state of their own.
#pragma once

#include "chart/model.h"

// Applies one modifier to the lanes keyorder[begin..end-1].
void shuffle_bms(int modifier, rng_state& state, int begin, int end);

// The same draw as rng_gen(state, n), faster for n from 1 to 72 (pool sizes).
int rng_gen_for_pool(rng_state& state, int n);

// Applies settings.opt_modf to each side as the layout asks.
void apply_lane_modifier(rng_state& state);
