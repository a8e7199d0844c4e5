// Chart text encodings: UTF-8 validation, CP932 conversion with iconv, terminal
// column counts.
#include "text/encoding.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

struct iconv_closer {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};

// One character of text at i: its code point and length in bytes, or a
// length of 0 when the bytes there are not UTF-8.
struct utf8_char {
    char32_t cp;
    size_t length;
};

utf8_char utf8_at(std::string_view text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int more;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return {c, 1};
    if (c >= 0xc2 && c <= 0xdf) { more = 1; min = 0x80; cp = c & 0x1f; }
    else if (c >= 0xe0 && c <= 0xef) { more = 2; min = 0x800; cp = c & 0x0f; }
    else if (c >= 0xf0 && c <= 0xf4) { more = 3; min = 0x10000; cp = c & 0x07; }
    else return {0, 0};
    if (text.size() - i <= static_cast<size_t>(more)) return {0, 0};
    for (int k = 1; k <= more; ++k) {
        unsigned char t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((t & 0xc0) != 0x80) return {0, 0};
        cp = (cp << 6) | (t & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0, 0};
    return {cp, static_cast<size_t>(more) + 1};
}

struct cp_range {
    char32_t first, last;
};

// Characters a terminal draws two columns wide: the East Asian wide and
// full-width blocks.
constexpr std::array<cp_range, 12> WIDE = {{
    {0x1100, 0x115f},   // Hangul Jamo initials
    {0x2e80, 0x303e},   // CJK radicals, punctuation
    {0x3041, 0x33ff},   // kana, CJK symbols
    {0x3400, 0x4dbf},   // CJK extension A
    {0x4e00, 0x9fff},   // CJK ideographs
    {0xa000, 0xa4cf},   // Yi
    {0xac00, 0xd7a3},   // Hangul syllables
    {0xf900, 0xfaff},   // CJK compatibility ideographs
    {0xfe30, 0xfe4f},   // CJK compatibility forms
    {0xff00, 0xff60},   // full-width forms
    {0xffe0, 0xffe6},   // full-width signs
    {0x20000, 0x3fffd}, // CJK extensions B and on
}};
static_assert(WIDE.size() == 12);

// Combining marks, drawn over the character before them.
constexpr std::array<cp_range, 5> COMBINING = {{
    {0x0300, 0x036f},
    {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff},
    {0x20d0, 0x20ff},
    {0xfe20, 0xfe2f},
}};
static_assert(COMBINING.size() == 5);

template <size_t N>
bool in(const std::array<cp_range, N>& ranges, char32_t cp) {
    for (const cp_range& r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

size_t columns_of(char32_t cp) {
    if (in(COMBINING, cp) || cp == 0x3099 || cp == 0x309a) return 0;
    return in(WIDE, cp) ? 2 : 1;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        utf8_char c = utf8_at(text, i);
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

std::optional<std::string> cp932_to_utf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, iconv_closer> guard(cd);
    std::string in(text);
    std::string out(in.size() * 3 + 4, '\0'); // a CP932 byte never needs more than 3 UTF-8 bytes
    char* inp = in.data();
    size_t inleft = in.size();
    char* outp = out.data();
    size_t outleft = out.size();
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outleft);
    return out;
}

std::string console_text(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    if (auto converted = cp932_to_utf8(text)) return *converted;
    return std::string(text);
}

size_t console_columns(std::string_view text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        utf8_char c = utf8_at(text, i);
        columns += c.length == 0 ? 1 : columns_of(c.cp);
        i += c.length == 0 ? 1 : c.length;
    }
    return columns;
}

std::string_view cut_to_columns(std::string_view text, size_t columns) {
    size_t used = 0, i = 0;
    while (i < text.size()) {
        utf8_char c = utf8_at(text, i);
        size_t width = c.length == 0 ? 1 : columns_of(c.cp);
        size_t length = c.length == 0 ? 1 : c.length;
        if (used + width > columns) break;
        used += width;
        i += length;
    }
    return text.substr(0, i);
}
