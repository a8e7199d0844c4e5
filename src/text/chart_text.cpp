// Chart texts for the screen: UTF-8 kept, CP932 converted, and a text that is
// neither converted with U+FFFD for each byte that starts no CP932 character.
#include "text/chart_text.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "text/encoding.h"

namespace {

constexpr char REPLACEMENT[] = "\xef\xbf\xbd"; // U+FFFD

struct iconv_closer {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts what iconv takes and puts U+FFFD for each byte it rejects.
std::string cp932_with_replacements(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) { // no converter: only ASCII survives
        for (char c : text) out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : REPLACEMENT;
        return out;
    }
    std::unique_ptr<void, iconv_closer> guard(cd);
    std::string in(text);
    char* inp = in.data();
    size_t inleft = in.size();
    std::string chunk(in.size() * 3 + 4, '\0'); // a CP932 byte never needs more than 3 UTF-8 bytes
    while (inleft > 0) {
        char* outp = chunk.data();
        size_t outleft = chunk.size();
        const size_t done = iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(chunk.data(), chunk.size() - outleft);
        if (done != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte that starts no character (or a lead byte cut off at the end).
        out += REPLACEMENT;
        ++inp;
        --inleft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string chart_text_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    if (auto converted = cp932_to_utf8(text)) return *converted;
    return cp932_with_replacements(text);
}

size_t utf8_characters(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}
