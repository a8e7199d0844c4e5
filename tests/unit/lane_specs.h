// Key specifications with many lanes, for layouts that do not fit the screen.
#pragma once

#include <string>

// One lane of the given kind letter for each key channel from..to-1
// (channel 0 is "10", 71 is "2Z").
inline std::string every_channel(char kind, int from, int to) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string spec;
    for (int c = from; c < to; ++c) {
        int key = c + 36;
        spec += digits[key / 36];
        spec += digits[key % 36];
        spec += kind;
        spec += ' ';
    }
    return spec;
}
