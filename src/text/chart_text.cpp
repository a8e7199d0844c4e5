// Chart texts for the screen: UTF-8 kept, CP932 converted character by character.
#include "text/chart_text.h"

#include "text/encoding.h"

std::string chart_text_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    if (auto converted = cp932_to_utf8(text)) return *converted;
    return std::string(text);
}

size_t utf8_characters(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}
