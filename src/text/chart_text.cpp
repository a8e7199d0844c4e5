// Chart texts for the screen: UTF-8 kept, CP932 converted, and a text that is
// neither converted character by character with U+FFFD for the bytes that
// start no character.
#include "text/chart_text.h"

#include "text/encoding.h"

namespace {

constexpr char REPLACEMENT[] = "\xef\xbf\xbd"; // U+FFFD

bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
bool is_trail_byte(unsigned char c) { return c >= 0x40 && c <= 0xfc && c != 0x7f; }

// Converts one character at a time: the bytes iconv rejects become U+FFFD.
std::string cp932_char_by_char(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length =
            is_lead_byte(c) && i + 1 < text.size() && is_trail_byte(static_cast<unsigned char>(text[i + 1])) ? 2 : 1;
        const std::optional<std::string> one = cp932_to_utf8(text.substr(i, length));
        if (one && !one->empty()) {
            out += *one;
            i += length;
        } else {
            out += REPLACEMENT;
            ++i; // a lead byte with a bad trail gives the trail its own chance
        }
    }
    return out;
}

} // namespace

std::string chart_text_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    if (auto converted = cp932_to_utf8(text)) return *converted;
    return cp932_char_by_char(text);
}

size_t utf8_characters(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}
