// The loading screen: draws the song information over the stretched stage
// image and the progress line beneath it. Owns loading_screen.stagefile_tmp.
#include "resources/loading_screen.h"

#include <algorithm>

#include "chart/model.h"
#include "config/settings.h"
#include "gfx/font.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "platform/quit.h"
#include "resources/image_decode.h"
#include "resources/paths.h"

namespace {

constexpr int SCREEN_W = 800, SCREEN_H = 600;
constexpr int TOP_BAR_ROWS = 42;    // rows 0 to 41
constexpr int BOTTOM_BAR_Y = 580;   // rows 580 to 599
constexpr int BOTTOM_BAR_ROWS = SCREEN_H - BOTTOM_BAR_Y;

// One text of the screen: where it is anchored, how it is drawn, and the
// gradient from its top colour down to its bottom colour.
struct screen_text {
    int x, y, zoom, align;
    int top, bottom;
};
constexpr screen_text LOADING = {400, 284, 2, 1, 0x808080, 0x202020};
constexpr screen_text TITLE = {6, 4, 2, 0, 0xffffff, 0x808080};
constexpr screen_text GENRE = {792, 4, 1, 2, 0xffffff, 0x808080};
constexpr screen_text ARTIST = {792, 20, 1, 2, 0xffffff, 0x808080};
constexpr screen_text INFO = {3, 582, 1, 0, 0xffffff, 0x808080};
constexpr screen_text PROGRESS = {797, 582, 1, 2, 0xc0c0c0, 0x808080};

// The glyphs that fit between the anchor and the screen's edge on the side
// the text grows to (both sides for a centred text).
int glyphs_that_fit(const screen_text& t) {
    const int cell = 8 * t.zoom;
    switch (t.align) {
    case 0: return (SCREEN_W - t.x) / cell;
    case 2: return t.x / cell;
    default: return 2 * std::min(t.x, SCREEN_W - t.x) / cell;
    }
}

constexpr int TOP_BAR_GAP = 8;           // pixels kept between texts on one bar
// The title matters most: when the top bar is short of room it keeps this
// many glyphs (when it is that long), and the genre and artist are cut to what
// is left. 36 leave the right texts 25, a common artist's name.
constexpr int TITLE_KEPT_GLYPHS = 36;

// A text beyond ASCII (a Japanese title, say) is drawn in the TrueType font
// at the built-in glyphs' height, in the same room; ASCII keeps the built-in font.
void draw_text(SDL_Surface* screen, const screen_text& t, const std::string& text, int max_glyphs) {
    if (has_non_ascii(text)) {
        const text_look look = {16 * t.zoom, static_cast<text_anchor>(t.align), t.top, t.bottom};
        draw_text_line(screen, text, t.x, t.y, look, std::max(max_glyphs, 0) * 8 * t.zoom);
        return;
    }
    printstr(screen, t.x, t.y, t.zoom, t.align, fit_text(text, max_glyphs).c_str(), t.bottom, t.top);
}

void draw_text(SDL_Surface* screen, const screen_text& t, const std::string& text) {
    draw_text(screen, t, text, glyphs_that_fit(t));
}

// The chart's stage image over the whole screen; nothing when it is missing
// or unreadable.
void draw_stage_image(SDL_Surface* screen) {
    const std::string& name = chart.string[S_STAGEFILE];
    if (name.empty()) return;
    SDL_RWops* rw = resolve_relative_path(name, IMAGE_EXTS);
    if (!rw) return;
    // The decoding gives the user the chance to quit, and gives up after
    // its time limit.
    SDL_Surface* image = load_image(rw, is_tga_name(name), decode_watch{check_exit});
    if (!image) return;
    SDL_Surface* converted = SDL_DisplayFormat(image);
    SDL_FreeSurface(image);
    if (!converted) return;
    bicubic_scale(converted, screen);
    SDL_FreeSurface(converted);
}

void darken_rows(SDL_Surface* screen, int first, int count) {
    for (int y = first; y < first + count; ++y)
        for (int x = 0; x < SCREEN_W; ++x) putblendedpixel(screen, x, y);
}

void draw_information(SDL_Surface* screen, const std::string& info) {
    darken_rows(screen, 0, TOP_BAR_ROWS);
    darken_rows(screen, BOTTOM_BAR_Y, BOTTOM_BAR_ROWS);
    const std::string& title = chart.string[S_TITLE];
    const std::string& genre = chart.string[S_GENRE];
    const std::string& artist = chart.string[S_ARTIST];
    const top_bar_room room = fit_top_bar(static_cast<int>(title.size()), static_cast<int>(genre.size()),
                                          static_cast<int>(artist.size()));
    draw_text(screen, TITLE, title, room.title);
    draw_text(screen, GENRE, genre, room.right);
    draw_text(screen, ARTIST, artist, room.right);
    loading_screen.info_glyphs = std::min(static_cast<int>(info.size()), INFO_KEPT_GLYPHS);
    draw_text(screen, INFO, info, INFO_KEPT_GLYPHS);
}

// The layout's coordinates assume the 800 x 600 screen of play and autoplay.
SDL_Surface* loading_screen_surface() {
    SDL_Surface* screen = video.screen;
    if (!screen || screen->w != SCREEN_W || screen->h != SCREEN_H) return nullptr;
    return screen;
}

} // namespace

std::string fit_text(const std::string& text, int max_glyphs) {
    if (static_cast<int>(text.size()) <= max_glyphs) return text;
    if (max_glyphs <= 3) return std::string(static_cast<size_t>(std::max(max_glyphs, 0)), '.');
    return text.substr(0, static_cast<size_t>(max_glyphs - 3)) + "...";
}

top_bar_room fit_top_bar(int title_length, int genre_length, int artist_length) {
    const int title_cell = 8 * TITLE.zoom, right_cell = 8 * GENRE.zoom;
    int title = std::min(title_length, glyphs_that_fit(TITLE));
    int right = std::min(std::max(genre_length, artist_length), glyphs_that_fit(GENRE));
    const int title_end = TITLE.x + title * title_cell + TOP_BAR_GAP;
    if (title > 0 && right > 0 && title_end > GENRE.x - right * right_cell) {
        const int room_left = (GENRE.x - right * right_cell - TOP_BAR_GAP - TITLE.x) / title_cell;
        title = std::max(std::min(title, TITLE_KEPT_GLYPHS), room_left);
        right = (GENRE.x - TOP_BAR_GAP - TITLE.x - title * title_cell) / right_cell;
    }
    return {title, right};
}

int progress_room(int info_glyphs) {
    const int info_end = INFO.x + 8 * INFO.zoom * info_glyphs + (info_glyphs ? TOP_BAR_GAP : 0);
    return std::min(glyphs_that_fit(PROGRESS), (PROGRESS.x - info_end) / (8 * PROGRESS.zoom));
}

void draw_loading_screen(const std::string& info) {
    SDL_Surface* screen = loading_screen_surface();
    if (!screen) return;
    draw_text(screen, LOADING, "loading bms file...");
    SDL_Flip(screen);
    draw_stage_image(screen);
    if (settings.opt_showinfo) {
        draw_information(screen, info);
        if (!loading_screen.stagefile_tmp) loading_screen.stagefile_tmp = newsurface(SCREEN_W, BOTTOM_BAR_ROWS);
        SDL_Rect bar = {0, BOTTOM_BAR_Y, SCREEN_W, BOTTOM_BAR_ROWS};
        SDL_BlitSurface(screen, &bar, loading_screen.stagefile_tmp, nullptr);
    }
    SDL_Flip(screen);
}

void draw_loading_progress(const char* name) {
    SDL_Surface* screen = loading_screen_surface();
    if (!screen || !loading_screen.stagefile_tmp) return;
    SDL_Rect at = {0, BOTTOM_BAR_Y, 0, 0};
    SDL_BlitSurface(loading_screen.stagefile_tmp, nullptr, screen, &at);
    draw_text(screen, PROGRESS, name ? name : "loading...", progress_room(loading_screen.info_glyphs));
    SDL_Flip(screen);
}

void end_loading_screen() {
    if (loading_screen.stagefile_tmp) SDL_FreeSurface(loading_screen.stagefile_tmp);
    loading_screen.stagefile_tmp = nullptr;
}
