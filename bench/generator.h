// The benchmarks' random generator: splitmix64 from a fixed seed, so every run
// makes the same charts and libraries.
#pragma once

#include <cstdint>

struct generator {
    uint64_t state;

    uint32_t next() {  // splitmix64, top half
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};
