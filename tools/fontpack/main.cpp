// fontpack DRAWING OUTPUT: packs the glyph drawing into the C++ definitions
// the font unit includes.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fontpack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontpack DRAWING OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream drawing;
    drawing << in.rdbuf();
    std::string error;
    const std::vector<uint16_t> words = fontpack::parse_glyphs(drawing.str(), error);
    std::optional<fontpack::packed_font> font;
    if (!words.empty()) font = fontpack::pack(words, error);
    if (!font) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << fontpack::as_source(*font);
    return 0;
}
