// Whole numbers read from environment variables (frame cap, judgement offset).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>

// text as a whole decimal number from lo to hi, nothing else around it
// (leading blanks and a sign allowed, as strtol reads them); none otherwise.
inline std::optional<int> whole_number_in(const char* text, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
}
