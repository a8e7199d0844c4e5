// The TrueType text renderer: picks the font (QUORVELLE_FONT or fontconfig),
// opens it once per line height through SDL_ttf, renders each distinct text
// once into the cache with its gradient, and blends it onto surfaces. Without
// a font the built-in one draws, a box for each character beyond ASCII. Owns
// text_renderer.
#include "gfx/text.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/errors.h"
#include "text/chart_text.h"

void ttf_font_closer::operator()(_TTF_Font* font) const { TTF_CloseFont(font); }
void charset_closer::operator()(_FcCharSet* charset) const { FcCharSetDestroy(charset); }

namespace {

constexpr size_t CACHE_TEXTS = 512;      // rendered texts kept; the least recently used go first
constexpr size_t CACHE_BYTES = 32 << 20; // and at most this many bytes of their pixels
constexpr int MAX_HEIGHT = 256;          // taller lines are drawn at this height
constexpr char ELLIPSIS[] = "...";
constexpr char BOX = 0x7f;               // the built-in font draws its hollow box for this code

struct pattern_closer {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct fontset_closer {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using pattern_ptr = std::unique_ptr<FcPattern, pattern_closer>;
using fontset_ptr = std::unique_ptr<FcFontSet, fontset_closer>;

struct font_face {
    std::string file;
    long index = 0;
    std::unique_ptr<_FcCharSet, charset_closer> charset;
};

// The code points of a valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7f >> n);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// The face a fontconfig pattern of a matched font names, with its characters.
std::optional<font_face> face_of(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    font_face face{reinterpret_cast<const char*>(file), index, nullptr};
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
        face.charset.reset(FcCharSetCopy(charset));
    return face;
}

bool has_family(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
    return false;
}

// fontconfig's best font for a pattern, completed with the defaults.
pattern_ptr best_match(FcPattern* pattern) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    return pattern_ptr(FcFontMatch(nullptr, pattern, &result));
}

// The regular face of a family when it is installed.
std::optional<font_face> installed_family(const char* family) {
    pattern_ptr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    pattern_ptr font = best_match(pattern.get());
    if (!font || !has_family(font.get(), family)) return std::nullopt;
    return face_of(font.get());
}

// The first font fontconfig sorts for the pattern whose characters hold all of
// wanted (nothing wanted: the first font at all).
std::optional<font_face> first_covering(FcPattern* pattern, const FcCharSet* wanted) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    fontset_ptr fonts(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result));
    if (!fonts) return std::nullopt;
    for (int k = 0; k < fonts->nfont; ++k) {
        pattern_ptr font(FcFontRenderPrepare(nullptr, pattern, fonts->fonts[k]));
        if (!font) continue;
        std::optional<font_face> face = face_of(font.get());
        if (!face) continue;
        if (!wanted || (face->charset && FcCharSetIsSubset(wanted, face->charset.get()))) return face;
    }
    return std::nullopt;
}

// Kana and common kanji: a font that has these covers Japanese.
constexpr char32_t JAPANESE_SAMPLE[] = {0x3042, 0x30a2, 0x65e5, 0x672c, 0x8a9e, 0x6f22, 0x5b57, 0x3002};

std::optional<font_face> any_japanese_font() {
    pattern_ptr pattern(FcPatternCreate());
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
    std::unique_ptr<FcCharSet, charset_closer> wanted(FcCharSetCreate());
    for (char32_t cp : JAPANESE_SAMPLE) FcCharSetAddChar(wanted.get(), cp);
    if (auto face = first_covering(pattern.get(), wanted.get())) return face;
    pattern_ptr any(FcPatternCreate());
    return first_covering(any.get(), nullptr);
}

// The font fontconfig offers for the screen's texts: Noto Sans CJK JP, else
// IPAGothic, else a font covering Japanese, else any font at all.
std::optional<font_face> fontconfig_choice() {
    if (!FcInit()) return std::nullopt;
    for (const char* family : {"Noto Sans CJK JP", "IPAGothic"})
        if (auto face = installed_family(family)) return face;
    return any_japanese_font();
}

// A font covering every character of a text, for a text the chosen font lacks.
std::optional<font_face> font_covering(const std::vector<char32_t>& cps) {
    std::unique_ptr<FcCharSet, charset_closer> wanted(FcCharSetCreate());
    for (char32_t cp : cps) FcCharSetAddChar(wanted.get(), cp);
    pattern_ptr pattern(FcPatternCreate());
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    return first_covering(pattern.get(), wanted.get());
}

// A face of a font file at a point size, read from the file mapped in memory:
// SDL_ttf's own file reading seeks and reads for every small piece FreeType asks for.
std::unique_ptr<TTF_Font, ttf_font_closer> open_face(const std::string& file, long index, int size) {
    auto mapped = text_renderer.font_files.find(file);
    if (mapped == text_renderer.font_files.end())
        mapped = text_renderer.font_files.emplace(file, map_file(file)).first;
    const mapped_file& data = mapped->second;
    if (!data.mapped()) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(std::min<size_t>(data.size(), INT32_MAX)));
    if (!rw) return nullptr;
    return std::unique_ptr<TTF_Font, ttf_font_closer>(TTF_OpenFontIndexRW(rw, 1, size, index));
}

int line_height(int height) { return std::clamp(height, 4, MAX_HEIGHT); }

// The face at the largest point size whose line is at most height pixels.
_TTF_Font* face_at(const std::string& file, long index, int height) {
    height = line_height(height);
    const font_key key{file, index, height};
    auto found = text_renderer.fonts.find(key);
    if (found != text_renderer.fonts.end()) return found->second.get();
    // The line's height grows with the point size by the font's own ratio:
    // one probe gives the size, a few steps settle it.
    std::unique_ptr<TTF_Font, ttf_font_closer> font = open_face(file, index, height);
    if (!font) return nullptr;
    int size = std::max(1, height * height / std::max(1, TTF_FontHeight(font.get())));
    for (;;) {
        font = open_face(file, index, size);
        if (!font) return nullptr;
        if (TTF_FontHeight(font.get()) <= height || size == 1) break;
        --size;
    }
    for (;;) {
        std::unique_ptr<TTF_Font, ttf_font_closer> larger = open_face(file, index, size + 1);
        if (!larger || TTF_FontHeight(larger.get()) > height) break;
        font = std::move(larger);
        ++size;
    }
    return text_renderer.fonts.emplace(key, std::move(font)).first->second.get();
}

// The face that draws a decoded text: the chosen font, or for a text with
// characters it lacks, a font fontconfig finds that has them all.
_TTF_Font* face_for(const std::string& utf8, int height) {
    if (text_renderer.chosen_by_fontconfig && text_renderer.charset) {
        std::vector<char32_t> lacking;
        for (char32_t cp : code_points(utf8))
            if (!FcCharSetHasChar(text_renderer.charset.get(), cp)) lacking.push_back(cp);
        if (!lacking.empty()) {
            const std::string key(reinterpret_cast<const char*>(lacking.data()), lacking.size() * sizeof(char32_t));
            auto found = text_renderer.covering_fonts.find(key);
            if (found == text_renderer.covering_fonts.end()) {
                // fontconfig sorts every font for this: once per set of characters.
                if (text_renderer.covering_fonts.size() >= CACHE_TEXTS) text_renderer.covering_fonts.clear();
                std::optional<font_face> other = font_covering(code_points(utf8));
                found = text_renderer.covering_fonts
                            .emplace(key, other ? std::pair{other->file, other->index} : std::pair{std::string(), 0L})
                            .first;
            }
            if (!found->second.first.empty())
                if (_TTF_Font* font = face_at(found->second.first, found->second.second, height)) return font;
        }
    }
    return face_at(text_renderer.font_file, text_renderer.font_index, height);
}

int zoom_for(int height) { return std::clamp(height / 16, 1, MAX_FONT_ZOOM); }

// A decoded text as the built-in font draws it: one box per character beyond ASCII.
std::string boxed(std::string_view utf8) {
    std::string out;
    for (char32_t cp : code_points(utf8)) out += cp < 0x80 ? static_cast<char>(cp) : BOX;
    return out;
}

int truetype_width(_TTF_Font* font, const std::string& utf8) {
    int w = 0, h = 0;
    if (utf8.empty() || TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) return 0;
    return w;
}

// The start of a decoded text of n characters.
std::string first_characters(const std::string& utf8, size_t n) {
    size_t i = 0;
    for (size_t seen = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xc0) == 0x80) continue;
        if (seen++ == n) break;
    }
    return utf8.substr(0, i);
}

// The longest start of text followed by "..." within max_width, measured by
// width; dots alone when not even "..." fits.
template <typename measure>
std::string cut_with(const std::string& utf8, int max_width, measure width) {
    if (width(utf8) <= max_width) return utf8;
    if (width(ELLIPSIS) > max_width) {
        std::string dots;
        while (dots.size() < 3 && width(dots + ".") <= max_width) dots += '.';
        return dots;
    }
    // Widths grow with the characters kept: search the count.
    size_t lo = 0, hi = utf8_characters(utf8);
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (width(first_characters(utf8, mid) + ELLIPSIS) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return first_characters(utf8, lo) + ELLIPSIS;
}

// A chart text decoded, at most MAX_LINE_CHARACTERS characters of it. Only
// the bytes that can hold them are decoded, cut before a UTF-8 lead byte.
std::string decoded(std::string_view text) {
    if (text.size() > 4 * MAX_LINE_CHARACTERS) {
        size_t end = 4 * MAX_LINE_CHARACTERS;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string utf8 = chart_text_utf8(text);
    if (utf8.size() > MAX_LINE_CHARACTERS) utf8 = first_characters(utf8, MAX_LINE_CHARACTERS);
    return utf8;
}

int line_room(int max_width) { return max_width < 0 ? MAX_LINE_WIDTH : std::min(max_width, MAX_LINE_WIDTH); }

std::string cut_decoded(const std::string& utf8, int height, int max_width) {
    max_width = line_room(max_width);
    if (text_renderer.font_file.empty()) {
        const int cell = 8 * zoom_for(height);
        return cut_with(utf8, max_width, [cell](const std::string& s) {
            return static_cast<int>(utf8_characters(s)) * cell;
        });
    }
    _TTF_Font* font = face_for(utf8, height);
    if (!font) return utf8;
    return cut_with(utf8, max_width, [font](const std::string& s) { return truetype_width(font, s); });
}

// The text in white with its coverage, coloured row by row from the top
// colour to the bottom one over the line's height, as printchar colours.
rendered_text render(const std::string& utf8, const text_look& look) {
    rendered_text out;
    _TTF_Font* font = face_for(utf8, look.height);
    if (!font || utf8.empty()) return out;
    SDL_Surface* white = TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 0});
    ++text_renderer.renders;
    if (!white) return out;
    SDL_Surface* argb = SDL_CreateRGBSurface(SDL_SWSURFACE, white->w, white->h, 32, 0xff0000, 0xff00, 0xff,
                                             0xff000000u);
    if (argb) {
        SDL_SetAlpha(white, 0, 255); // copy the coverage as it is
        SDL_BlitSurface(white, nullptr, argb, nullptr);
        out.w = argb->w;
        out.h = argb->h;
        out.pixels.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h));
        const int height = line_height(look.height), den = std::max(1, height - 1);
        out.dy = std::max(0, (height - out.h) / 2);
        SDL_LockSurface(argb);
        for (int y = 0; y < out.h; ++y) {
            const int line_row = std::min(out.dy + y, den);
            const uint32_t colour = static_cast<uint32_t>(blend(look.bottom, look.top, line_row, den));
            const uint32_t* row = static_cast<const uint32_t*>(argb->pixels) + y * (argb->pitch / 4);
            for (int x = 0; x < out.w; ++x)
                out.pixels[static_cast<size_t>(y * out.w + x)] = (row[x] & 0xff000000u) | (colour & 0xffffff);
        }
        SDL_UnlockSurface(argb);
        SDL_FreeSurface(argb);
    }
    SDL_FreeSurface(white);
    return out;
}

size_t pixel_bytes(const rendered_text& t) { return t.pixels.size() * sizeof(uint32_t); }

std::string cache_key(std::string_view text, const text_look& look, int max_width) {
    std::string key(text);
    key += '\0';
    for (int v : {look.height, look.top, look.bottom, max_width}) key += std::to_string(v) + ',';
    return key;
}

// The rendered text for a key, rendering it only when it is not kept yet.
const rendered_text& cached(std::string_view text, const text_look& look, int max_width) {
    const std::string key = cache_key(text, look, max_width);
    auto found = text_renderer.cache_index.find(key);
    if (found != text_renderer.cache_index.end()) {
        text_renderer.cache.splice(text_renderer.cache.end(), text_renderer.cache, found->second);
        return found->second->second;
    }
    const std::string drawn = cut_decoded(decoded(text), look.height, max_width);
    text_renderer.cache.emplace_back(key, render(drawn, look));
    text_renderer.cache_index[key] = std::prev(text_renderer.cache.end());
    text_renderer.cache_bytes += pixel_bytes(text_renderer.cache.back().second);
    while (text_renderer.cache.size() > 1 &&
           (text_renderer.cache.size() > CACHE_TEXTS || text_renderer.cache_bytes > CACHE_BYTES)) {
        text_renderer.cache_bytes -= pixel_bytes(text_renderer.cache.front().second);
        text_renderer.cache_index.erase(text_renderer.cache.front().first);
        text_renderer.cache.pop_front();
    }
    return text_renderer.cache.back().second;
}

// Blends a rendered text onto a 32-bit surface with its top-left at (x, y):
// each channel moves from the surface's towards the text's by the coverage.
void blend_onto(SDL_Surface* surface, const rendered_text& t, int x, int y) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int r = std::max(0, -y); r < t.h && y + r < surface->h; ++r)
        for (int c = std::max(0, -x); c < t.w && x + c < surface->w; ++c) {
            const uint32_t p = t.pixels[static_cast<size_t>(r * t.w + c)];
            const int a = static_cast<int>(p >> 24);
            if (a == 0) continue;
            const int under = getpixel(surface, x + c, y + r);
            int out = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const int s = static_cast<int>(p >> shift) & 0xff, d = (under >> shift) & 0xff;
                out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
            }
            putpixel(surface, x + c, y + r, out);
        }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void use_font(font_face face, bool by_fontconfig) {
    text_renderer.font_file = std::move(face.file);
    text_renderer.font_index = face.index;
    text_renderer.charset = std::move(face.charset);
    text_renderer.chosen_by_fontconfig = by_fontconfig;
}

} // namespace

void open_text_font() {
    if (text_renderer.tried) return;
    text_renderer.tried = true;
    if (!TTF_WasInit() && TTF_Init() < 0) {
        warn("cannot start the font renderer (%s); characters beyond ASCII show as boxes", TTF_GetError());
        return;
    }
    const char* named = std::getenv("QUORVELLE_FONT");
    if (named && *named) {
        use_font({named, 0, nullptr}, false);
    } else if (std::optional<font_face> face = fontconfig_choice()) {
        use_font(std::move(*face), true);
    } else {
        warn("no font found for the screen's texts; characters beyond ASCII show as boxes");
        return;
    }
    // The sizes of the built-in font's zoom levels, opened now rather than at the first text.
    for (int zoom = 1; zoom <= MAX_FONT_ZOOM; ++zoom)
        if (!face_at(text_renderer.font_file, text_renderer.font_index, 16 * zoom)) {
            warn("cannot open the font %s; characters beyond ASCII show as boxes", text_renderer.font_file.c_str());
            text_renderer.font_file.clear();
            text_renderer.charset.reset();
            text_renderer.fonts.clear();
            text_renderer.font_files.clear();
            return;
        }
}

void close_text_font() {
    const bool started = text_renderer.tried;
    text_renderer = {};
    if (started && TTF_WasInit()) TTF_Quit();
}

bool truetype_font_in_use() {
    open_text_font();
    return !text_renderer.font_file.empty();
}

void clear_text_cache() {
    text_renderer.cache_index.clear();
    text_renderer.cache.clear();
    text_renderer.cache_bytes = 0;
}

bool has_non_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

int text_width(std::string_view text, int height) {
    open_text_font();
    const std::string utf8 = decoded(text);
    if (text_renderer.font_file.empty()) return static_cast<int>(utf8_characters(utf8)) * 8 * zoom_for(height);
    _TTF_Font* font = face_for(utf8, height);
    return font ? truetype_width(font, utf8) : 0;
}

std::string cut_text_to_width(std::string_view text, int height, int max_width) {
    open_text_font();
    return cut_decoded(decoded(text), height, max_width);
}

int draw_text_line(SDL_Surface* surface, std::string_view text, int x, int y, const text_look& look,
                   int max_width) {
    open_text_font();
    if (!surface) return 0;
    if (text_renderer.font_file.empty()) {
        const std::string drawn = boxed(cut_decoded(decoded(text), look.height, max_width));
        printstr(surface, x, y, zoom_for(look.height), look.anchor, drawn.c_str(), look.bottom, look.top);
        return static_cast<int>(drawn.size()) * 8 * zoom_for(look.height);
    }
    const rendered_text& t = cached(text, look, max_width);
    blend_onto(surface, t, x - look.anchor * t.w / 2, y + t.dy);
    return t.w;
}
