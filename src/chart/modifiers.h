// Lane modifiers: mirror, shuffle and random rearrange key channels by
// rewriting the chan of objects. No state of their own.
#pragma once

#include "chart/model.h"

// Applies one modifier to the lanes keyorder[begin..end-1].
void shuffle_bms(int modifier, rng_state& state, int begin, int end);

// rng_gen(state, n) for n from 1 to 72, the same draw, without its divisions.
int rng_gen_for_pool(rng_state& state, int n);

// Applies settings.opt_modf to each side as the layout asks.
void apply_lane_modifier(rng_state& state);
