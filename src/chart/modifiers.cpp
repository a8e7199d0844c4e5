// Lane modifiers: mirror, shuffle and random rewrite the chan of key objects
// through a channel map built over the lanes of one side.
#include "chart/modifiers.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "chart/keyspec.h"
#include "config/settings.h"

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

// Draws from 0..n-1 exactly as rng_gen(state, n) does, the same words
// consumed in the same order. The random modifier reshuffles at every instant
// and draws millions of times on a large chart, so the two divisions of each
// draw are precomputed per pool size: q and limit as rng_gen forms them, and
// x / q as a multiply by ceil(2^64 / q), exact for every 32-bit x.
struct draw_range {
    uint32_t limit = 0;
    uint64_t inverse = 0;
};

using draw_table = std::array<draw_range, KEY_CHANNELS + 1>;  // by pool size

constexpr draw_table make_draw_table() {
    draw_table table{};
    for (uint32_t n = 1; n <= KEY_CHANNELS; ++n) {
        uint32_t q = UINT32_MAX / n;
        table[n] = {n * q, UINT64_MAX / q + 1};
    }
    return table;
}

constexpr draw_table DRAWS = make_draw_table();

// The generator's carry and position live in registers while a pool is
// shuffled (through the state they would be reloaded after every store).
struct draw_cursor {
    rng_state& state;
    uint32_t carry = state.carry;
    uint8_t pos = state.pos;

    ~draw_cursor() {
        state.carry = carry;
        state.pos = pos;
    }

    int operator()(const draw_range& range) {
        uint32_t x;
        do {
            pos = static_cast<uint8_t>(pos + 1);
            uint64_t t = 1540315826ull * state.words[pos] + carry;
            carry = static_cast<uint32_t>(t >> 32);
            x = static_cast<uint32_t>(t) + carry;
            if (x < carry) {
                ++x;
                ++carry;
            }
            state.words[pos] = x;
        } while (x >= range.limit);
        return static_cast<int>((static_cast<unsigned __int128>(x) * range.inverse) >> 64);
    }
};

// r is drawn from 0..k-1, never k, so the result is one cycle through the pool.
void shuffle_pool(channel_map& map, const std::vector<int>& pool, rng_state& state) {
    draw_cursor draw{state};
    for (int k = static_cast<int>(pool.size()) - 1; k >= 1; --k) {
        int r = draw(DRAWS[static_cast<size_t>(k)]);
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

int rng_gen_for_pool(rng_state& state, int n) {
    if (n < 1 || n > KEY_CHANNELS) return rng_gen(state, n);
    draw_cursor draw{state};
    return draw(DRAWS[static_cast<size_t>(n)]);
}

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
