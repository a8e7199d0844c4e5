// Key presets and key specifications: which channels are played, their key
// kinds and the lane order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char KEYKIND_MNEMONICS[] = "*aybqwertsp";

// The chosen layout. Written only by keyspec.cpp.
struct keyspec_state {
    std::array<int, 72> keykind{};          // kind by channel, 0 when not played
    std::array<int, 72> keyorder{};         // played channels, left to right
    int nkeys = 0;                          // lanes of kinds 1..8
    int nleftkeys = 0;                      // end of the left side in keyorder
    int nrightkeys = 0;                     // end of the right side, 0 without one
    std::optional<std::string> preset;      // the preset actually used
    std::optional<std::string> leftkeys;    // the specifications actually parsed
    std::optional<std::string> rightkeys;
};
inline keyspec_state keyspec;

// Parses one key specification into keyorder from start; returns the new
// lane count or -1 when the specification is invalid.
int parse_key_spec(std::string_view spec, int start);

// Chooses the preset (unless -K was given) and parses the specifications.
void select_key_layout();
