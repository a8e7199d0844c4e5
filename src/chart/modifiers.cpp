// Lane modifiers: mirror, shuffle and random rewrite the chan of key objects
// through a channel map built over the lanes of one side.
#include "chart/modifiers.h"

#include <algorithm>
#include <cfloat>
#include <numeric>
#include <utility>
#include <vector>

#include "input/keyspec.h"
#include "shell/options.h"

namespace {

constexpr int MIRROR = 1, SHUFFLE = 2, SHUFFLE_EX = 3, RANDOM = 4, RANDOM_EX = 5;

using channel_map = std::array<int, NUM_CHANNELS>;

channel_map identity_map() {
    channel_map map;
    std::iota(map.begin(), map.end(), 0);
    return map;
}

// The lanes that take part: every lane with -ex, else all but scratches and pedals.
std::vector<int> make_pool(int modifier, int begin, int end) {
    std::vector<int> pool;
    bool every_kind = modifier == SHUFFLE_EX || modifier == RANDOM_EX;
    for (int i = std::max(begin, 0); i < end && i < KEY_CHANNELS; ++i) {
        int chan = keyspec.keyorder[static_cast<size_t>(i)];
        if (chan < 0 || chan >= KEY_CHANNELS) continue;
        int kind = keyspec.keykind[static_cast<size_t>(chan)];
        if (every_kind || (kind >= 1 && kind <= 8)) pool.push_back(chan);
    }
    return pool;
}

// r is drawn from 0..k-1, never k, so the result is one cycle through the pool.
void shuffle_pool(channel_map& map, const std::vector<int>& pool, rng_state& state) {
    for (int k = static_cast<int>(pool.size()) - 1; k >= 1; --k) {
        int r = rng_gen(state, k);
        std::swap(map[static_cast<size_t>(pool[static_cast<size_t>(k)])],
                  map[static_cast<size_t>(pool[static_cast<size_t>(r)])]);
    }
}

void remap(obj& o, const channel_map& map) {
    if (o.chan >= 0 && o.chan < NUM_CHANNELS) o.chan = map[static_cast<size_t>(o.chan)];
}

void remap_all(const channel_map& map) {
    for (obj& o : chart.objs) remap(o, map);
}

bool is_key(int chan) { return chan >= 0 && chan < KEY_CHANNELS; }

// Reshuffles the pool at every new instant; a held long note leaves the pool
// at its start (before its own instant's reshuffle) and rejoins after its end
// has been mapped, so both ends land on one lane.
void random_lanes(channel_map& map, std::vector<int> pool, rng_state& state) {
    std::array<bool, KEY_CHANNELS> held{};
    double last = DBL_MIN;  // objects at position 0 never reshuffle
    for (obj& o : chart.objs) {
        if (o.type == LN_START && is_key(o.chan)) {
            auto it = std::find(pool.begin(), pool.end(), o.chan);
            if (it != pool.end()) {
                *it = pool.back();
                pool.pop_back();
                held[static_cast<size_t>(o.chan)] = true;
            }
        }
        if (o.time > last) {
            last = o.time + 0.0001;
            shuffle_pool(map, pool, state);
        }
        if (o.type == LN_END && is_key(o.chan) && held[static_cast<size_t>(o.chan)]) {
            held[static_cast<size_t>(o.chan)] = false;
            pool.push_back(o.chan);
        }
        remap(o, map);
    }
}

} // namespace

void shuffle_bms(int modifier, rng_state& state, int begin, int end) {
    std::vector<int> pool = make_pool(modifier, begin, end);
    channel_map map = identity_map();
    switch (modifier) {
    case MIRROR:
        for (size_t i = 0, n = pool.size(); i + 1 < n - i; ++i)
            std::swap(map[static_cast<size_t>(pool[i])], map[static_cast<size_t>(pool[n - 1 - i])]);
        remap_all(map);
        break;
    case SHUFFLE:
    case SHUFFLE_EX:
        shuffle_pool(map, pool, state);
        remap_all(map);
        break;
    case RANDOM:
    case RANDOM_EX:
        random_lanes(map, std::move(pool), state);
        break;
    default:
        break;
    }
}

void apply_lane_modifier(rng_state& state) {
    int modifier = settings.opt_modf;
    shuffle_bms(modifier, state, 0, keyspec.nleftkeys);
    if (keyspec.nleftkeys < keyspec.nrightkeys)
        shuffle_bms(modifier, state, keyspec.nleftkeys, keyspec.nrightkeys);
}
