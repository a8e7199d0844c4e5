// The select's scroll line and keys. The base tempo of a chart comes from
// reading it again, on a thread of its own so that the chart state of the
// select's thread is never touched.
#include "screens/select_scroll.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "game/scroll_memory.h"
#include "gfx/text.h"
#include "library/chart_info.h"
#include "config/settings.h"
#include "text/strings.h"

namespace {

// The box is wiped as a whole and holds two lines of text, the second 22 pixels below the first,
// so a height of 44 covers both.
constexpr int LINE_X = 480, LINE_Y = 468, LINE_W = 308, LINE_H = 44;
constexpr int BACKGROUND = 0x101018;
// Charts larger than this are not read again for their tempo: the tempos of
// the index stand in.
constexpr std::streamsize MAX_REREAD_BYTES = 4 << 20;

// Also the key base_of remembers a tempo under: with the root in it, equal relative paths in two
// roots stay apart.
std::string chart_path(const chart_row& c) { return c.root + "/" + c.path; }

// The base tempo from the index alone: its highest and lowest tempos.
double indexed_base(const chart_row& c, int choice) {
    // Every choice but BASE_MIN starts from the highest tempo. A tempo of zero or less becomes
    // 120, so the result is positive.
    double v = choice == BASE_MIN ? c.bpm_min : c.bpm_max;
    return v > 0 ? v : 120.0;
}

// Gives nothing when the file can't be opened, can't be measured (tellg gives -1) or is over the
// limit. The size is checked before the read, so a huge file is not loaded first.
std::optional<std::string> chart_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > MAX_REREAD_BYTES) return std::nullopt;
    in.seekg(0);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts from the indexed tempo and replaces it only when the chart could be read and parsed, so a
// missing or unreadable file still gives a usable base.
double find_base(const chart_row& c, int choice) {
    double base = indexed_base(c, choice);
    const std::optional<std::string> text = chart_bytes(chart_path(c));
    if (!text) return base;
    // The reader captures locals by reference and writes base. That holds because join comes
    // before base is read and before the locals go. chart_base_bpm is called on the same thread as
    // read_chart_info, since it answers from the chart state that call filled there.
    std::thread reader([&] {
        if (read_chart_info(*text, c.path)) base = chart_base_bpm(choice);
    });
    reader.join();
    return base;
}

// Remembers one chart and one choice. The line is built again for each draw, and without this the
// file would be read and a thread started each time. Going to another chart and back reads again.
double base_of(const chart_row& c, int choice) {
    select_scroll_state& st = select_scroll;
    const std::string path = chart_path(c);
    if (st.base_of != path || st.base_choice != choice) {
        st.base = find_base(c, choice);
        st.base_of = path;
        st.base_choice = choice;
    }
    return st.base;
}

// Fills a layout's entry on first use, from the remembered settings with the options applied. The
// reference stays good when other layouts are added, as a std::map does not move its elements.
scroll_settings& settings_of(const chart_row& c) {
    const std::string layout = select_layout_of(c);
    auto it = select_scroll.by_layout.find(layout);
    if (it == select_scroll.by_layout.end())
        it = select_scroll.by_layout.emplace(layout, with_scroll_options(remembered_scroll(layout))).first;
    return it->second;
}

// One step of an F key: 1 pressed, 10 repeated.
void step(SDLKey key, int amount, const chart_row& c) {
    scroll_settings& s = settings_of(c);
    if (key == SDLK_F6 || key == SDLK_F7) {
        // A duration of zero or less means none is set. The step then starts from the time the
        // play speed gives, rounded as the line on screen rounds it: 499.6 becomes 500, and F7
        // makes it 501.
        int from = s.duration_ms;
        if (from <= 0)  // from the visible time the speed gives
            from = static_cast<int>(visible_ms(settings.playspeed, base_of(c, s.base_bpm), s.lane_cover, s.lift) + 0.5);
        s.duration_ms = std::clamp(from + (key == SDLK_F6 ? -amount : amount), MIN_DURATION_MS, MAX_DURATION_MS);
    } else {
        // F8 lowers the number and F9 raises it. At 5, a repeated F8 asks for -5 and the clamp
        // keeps 0.
        s.lane_cover = std::clamp(s.lane_cover + (key == SDLK_F8 ? -amount : amount), 0, MAX_THOUSANDTHS);
    }
    remember_scroll(select_layout_of(c), s);
}

bool is_scroll_key(SDLKey k) { return k == SDLK_F6 || k == SDLK_F7 || k == SDLK_F8 || k == SDLK_F9; }

}  // namespace

// With leftkeys set, charts of every preset share the "custom" settings, as do charts without a
// preset.
std::string select_layout_of(const chart_row& chart) {
    if (settings.leftkeys) return "custom";
    return chart.preset.empty() ? "custom" : chart.preset;
}

scroll_settings select_settings_of(const chart_row& chart) { return settings_of(chart); }

// Scroll keys count as taken even with no chart selected; they just change nothing then.
bool take_select_scroll_key(const SDL_Event& e, const chart_row* chart) {
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    const SDLKey key = e.key.keysym.sym;
    if (!is_scroll_key(key)) return false;
    if (e.type == SDL_KEYUP) {
        // Only the release of the key last pressed ends the repeat: with F6 down and then F7,
        // letting go of F6 leaves F7 stepping by 10.
        if (select_scroll.held == key) select_scroll.held = SDLK_UNKNOWN;
        return true;
    }
    // The window repeats a held key as more downs without an up.
    const bool repeated = select_scroll.held == key;
    select_scroll.held = key;
    if (chart) step(key, repeated ? 10 : 1, *chart);
    return true;
}

std::string select_scroll_line(const chart_row& chart) {
    const scroll_settings s = settings_of(chart);
    const double base = base_of(chart, s.base_bpm);
    // A set duration is shown as it is; otherwise the time comes from the play speed, the base
    // tempo and the covers, and the green number follows from whichever was used.
    const int duration = s.duration_ms > 0
                             ? s.duration_ms
                             : static_cast<int>(visible_ms(settings.playspeed, base, s.lane_cover, s.lift) + 0.5);
    std::string line = format("GREEN %d  %d ms  COVER %d", green_number(duration), duration, s.lane_cover);
    if (s.lift > 0) line += format("  LIFT %d", s.lift);
    if (s.hidden > 0) line += format("  HIDDEN %d", s.hidden);
    return line;
}

void draw_select_scroll(SDL_Surface* s, const chart_row* chart, bool redraw) {
    // No chart gives a space, not an empty string, so it differs from the empty shown of a fresh
    // screen and the box still gets cleared.
    std::string line = chart ? select_scroll_line(*chart) : std::string(" ");
    if (!redraw && line == select_scroll.shown) return;
    SDL_Rect r{LINE_X, LINE_Y, LINE_W, LINE_H};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, BACKGROUND >> 16, (BACKGROUND >> 8) & 0xFF, BACKGROUND & 0xFF));
    if (chart) {
        const scroll_settings st = settings_of(*chart);
        draw_text_line(s, line, LINE_X, LINE_Y, {16, TEXT_LEFT, 0x60ff60, 0x60ff60}, LINE_W);
        const std::string base = format("BASE BPM %s %.0f", BASE_BPM_NAMES[static_cast<size_t>(st.base_bpm)],
                                        base_of(*chart, st.base_bpm));
        draw_text_line(s, base, LINE_X, LINE_Y + 22, {14, TEXT_LEFT, 0xa0a0a0, 0xa0a0a0}, LINE_W);
    }
    // Moved last, because the drawing above still needs line.
    select_scroll.shown = std::move(line);
}

std::vector<std::string> with_scroll_arguments(std::vector<std::string> arguments, const chart_row& chart) {
    const scroll_settings s = settings_of(chart);
    // The options are left out only when both the current and the remembered settings are the
    // defaults. Current defaults that differ from the remembered ones are still written out.
    if (s == scroll_settings{} && remembered_scroll(select_layout_of(chart)) == scroll_settings{}) return arguments;
    std::vector<std::string> options;
    // Without a set duration the option is omitted, leaving the play speed to decide.
    if (s.duration_ms > 0) options.push_back(format("--duration=%d", s.duration_ms));
    options.push_back(std::string("--base-bpm=") + BASE_BPM_NAMES[static_cast<size_t>(s.base_bpm)]);
    options.push_back(format("--lane-cover=%d", s.lane_cover));
    options.push_back(format("--lift=%d", s.lift));
    options.push_back(format("--hidden=%d", s.hidden));
    // With no "--" in the list, find gives the end and the options are appended.
    auto end = std::find(arguments.begin(), arguments.end(), std::string("--"));
    arguments.insert(end, options.begin(), options.end());
    return arguments;
}
