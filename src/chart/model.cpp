// The chart globals' shared routines: objects, keys, the vector rule, the generator.
#include "chart/model.h"

#include <cmath>
#include <climits>
#include <ctime>
#include <new>

#include "platform/errors.h"

namespace {
thread_local bool memory_errors_are_thrown = false;  // written only by memory_errors_throw
}

// Saving the previous setting lets these guards nest: an inner one ending leaves throwing on while
// an outer one still lives.
memory_errors_throw::memory_errors_throw() : outer(memory_errors_are_thrown) { memory_errors_are_thrown = true; }
memory_errors_throw::~memory_errors_throw() { memory_errors_are_thrown = outer; }

void die_memory_error() {
    if (memory_errors_are_thrown) throw std::bad_alloc();
    die("memory error");
}

int xv_capacity_for(int needed) {
    // Doubling from 4 gives 8 for 5 and 32768 for 32767, which meets the first multiple used
    // below.
    if (needed <= 32767) {
        int cap = 4;
        while (cap < needed) cap *= 2;
        return cap;
    }
    // The limit is 65535 * 32768, the largest multiple of 32768 an int holds; the rounding adds in
    // 64 bits because needed + 32767 could overflow.
    if (needed > 2147450880) die_memory_error();
    return static_cast<int>((static_cast<int64_t>(needed) + 32767) / 32768 * 32768);
}

double shorten(int m) {
    // Testing m before adding 1 keeps the sum from overflowing; slot 0 holds measure -1.
    if (m < -1 || m > SHORTEN_SIZE - 2) return 1.0;
    return chart._shorten[static_cast<size_t>(m + 1)];
}

int getdigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -NUM_KEYS;
}

bool key2index(std::string_view text, int& out) {
    int first = text.size() > 0 ? getdigit(static_cast<unsigned char>(text[0])) : -NUM_KEYS;
    int second = text.size() > 1 ? getdigit(static_cast<unsigned char>(text[1])) : -NUM_KEYS;
    // One bad digit is enough to go negative: the best case, 35 * 36 - 1296, is -36.
    out = first * 36 + second;
    return out >= 0;
}

std::string key_name(int key) {
    static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {DIGITS[key / 36 % 36], DIGITS[key % 36]};
}

int trunc_to_int(double x) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // outside int.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT_MAX;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<int>(x);
}

void rng_seed(rng_state& state) {
    rng_seed_with(state, static_cast<uint32_t>(std::time(nullptr)));
}

void rng_seed_with(rng_state& state, uint32_t seconds) {
    state.pos = 0;
    state.carry = seconds;
    uint32_t x = state.carry;
    for (int k = 255; k >= 0; --k) {
        x = 1812433253u * (x ^ (x >> 30)) + static_cast<uint32_t>(k);
        state.words[static_cast<size_t>(k)] = x;
    }
}

int rng_gen(rng_state& state, int n) {
    // Splits the 32-bit range into n equal buckets of q values. For n = 10, q is 429496729 and
    // limit 4294967290, so the top six values are redrawn to keep the draw even.
    const uint32_t q = UINT32_MAX / static_cast<uint32_t>(n);
    const uint32_t limit = static_cast<uint32_t>(n) * q;
    uint32_t x;
    do {
        state.pos = static_cast<uint8_t>(state.pos + 1);
        uint64_t t = 1540315826ull * state.words[state.pos] + state.carry;
        state.carry = static_cast<uint32_t>(t >> 32);
        x = static_cast<uint32_t>(t) + state.carry;
        // A sum smaller than its addend has wrapped; the lost carry goes into both the word and
        // the next carry.
        if (x < state.carry) {
            ++x;
            ++state.carry;
        }
        state.words[state.pos] = x;
    } while (x >= limit);
    return static_cast<int>(x / q);
}
