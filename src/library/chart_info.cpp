// The index's numbers from the program's own pipeline: read, sort and clean,
// key layout, statistics, compaction and the duration walk with every sound
// 0 ms long (a scan loads no sound), so the length is that of the notes and
// tempo changes alone. #RANDOM charts are read with a fixed seed.
#include "library/chart_info.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

#include "chart/bmson.h"
#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/reader.h"
#include "chart/timeline.h"
#include "text/encoding.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// Header commands the reader has no use for

struct extra_headers {
    std::string subtitle, subartist, banner, backbmp;
    int difficulty = 0;
    double total = 0.0;
    bool random = false;
};

// The text after the keyword as the reader takes #TITLE: at least one blank,
// then up to the line end, at most MAX_HEADER_TEXT bytes; nothing otherwise.
std::optional<std::string> header_text(std::string_view arg) {
    size_t i = 0;
    while (i < arg.size() && (arg[i] == ' ' || arg[i] == '\t')) ++i;
    if (i == 0) return std::nullopt;
    size_t end = i;
    while (end < arg.size() && end - i < static_cast<size_t>(MAX_HEADER_TEXT) && arg[end] != '\r' &&
           arg[end] != '\n' && arg[end] != '\0')
        ++end;
    if (end == i) return std::nullopt;
    return std::string(arg.substr(i, end - i));
}

double header_number(std::string_view arg) {
    const std::optional<std::string> t = header_text(arg);
    if (!t) return 0.0;
    char* end = nullptr;
    const double v = std::strtod(t->c_str(), &end);
    return end != t->c_str() && std::isfinite(v) ? v : 0.0;
}

// One header line: the last of each command wins, as the reader's headers do.
// These few are read from every branch of a #RANDOM chart alike.
void read_extra_line(extra_headers& h, std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '#') return;
    const std::string_view rest = line.substr(i + 1);
    if (rest.empty() || (rest[0] >= '0' && rest[0] <= '9')) return;  // a channel line
    auto text_of = [&](std::string_view word, std::string& out) {
        if (!starts_with_folded(rest, word)) return false;
        if (auto t = header_text(rest.substr(word.size()))) out = std::move(*t);
        return true;
    };
    if (text_of("SUBTITLE", h.subtitle) || text_of("SUBARTIST", h.subartist) ||
        text_of("BANNER", h.banner) || text_of("BACKBMP", h.backbmp))
        return;
    if (starts_with_folded(rest, "DIFFICULTY")) {
        h.difficulty = trunc_to_int(header_number(rest.substr(10)));
    } else if (starts_with_folded(rest, "TOTAL")) {
        h.total = header_number(rest.substr(5));
    } else if (starts_with_folded(rest, "RANDOM") || starts_with_folded(rest, "SETRANDOM")) {
        h.random = true;
    }
}

// A bmson chart's own fields in their places: its chart name after the
// subtitle, as BMS titles carry it; its total is a share of a default TOTAL
// the model does not have, so none is shown.
extra_headers bmson_headers(const bmson_extras& x) {
    extra_headers h;
    h.subtitle = x.subtitle;
    if (!x.chart_name.empty()) h.subtitle += (h.subtitle.empty() ? "[" : " [") + x.chart_name + "]";
    h.subartist = x.subartist;
    h.banner = x.banner;
    h.backbmp = x.back_image;
    return h;
}

extra_headers read_extra_headers(std::string_view text) {
    extra_headers h;
    size_t p = 0;
    while (p < text.size()) {
        size_t nl = text.find('\n', p);
        if (nl == std::string_view::npos) nl = text.size();
        read_extra_line(h, text.substr(p, nl - p));
        p = nl + 1;
    }
    return h;
}

////////////////////////////////////////////////////////////////////////////////
// Figures of the cleaned chart

// What the compacted objects show in one pass: the lowest and highest tempo
// the chart plays at (#BPM and every tempo change a positive finite value
// gives: 0, negative and non-finite tempos are not tempos the play clock
// scrolls at), and whether a played key has a mine.
struct object_figures {
    double bpm_min = 0.0, bpm_max = 0.0;
    bool has_mine = false;
};

object_figures figures_of_objects() {
    object_figures f;
    f.bpm_min = f.bpm_max = chart.initbpm;
    for (const obj& o : chart.objs) {
        if (o.chan >= 0 && o.chan < KEY_CHANNELS) {
            f.has_mine |= o.type == MINE;
            continue;
        }
        if (o.chan != BPM_CHANNEL) continue;
        const double v = o.type == BPM_BY_INDEX
                             ? (o.index >= 0 && o.index < NUM_KEYS ? chart.bpmtab[static_cast<size_t>(o.index)] : 0.0)
                             : static_cast<double>(o.index);
        if (!std::isfinite(v) || v <= 0.0) continue;
        f.bpm_min = std::min(f.bpm_min, v);
        f.bpm_max = std::max(f.bpm_max, v);
    }
    return f;
}

// Whether the reader made any object of its own: every text, even binary
// garbage, gets the default poor image at position 0.
bool read_any_object() {
    for (const obj& o : chart.objs)
        if (!(o.chan == BGA_CHANNEL && o.type == BGA_POOR && o.index == 0 && o.time == 0.0)) return true;
    return false;
}

// Puts a thread's chart state back to its fresh value where it stands: one
// pass to end the old value and one to make the new, where an assignment of
// a fresh value would also make, move and end a whole temporary (thousands
// of path strings) for every chart of a scan. Default construction of these
// cannot throw.
template <class T>
void renew(T& state) {
    static_assert(std::is_nothrow_default_constructible_v<T>);
    std::destroy_at(&state);
    std::construct_at(&state);
}

}  // namespace

std::optional<chart_row> read_chart_info(std::string_view text, std::string_view chart_path) {
    renew(chart);
    renew(stats);
    renew(keyspec);
    renew(timeline);
    rng_state rng;
    rng_seed_with(rng, LIBRARY_RANDOM_SEED);
    std::optional<bmson_extras> bmson;
    if (is_bmson_name(chart_path)) {
        bmson_read r = read_bmson_text(text);
        if (!r.error.empty()) return std::nullopt;  // refused: not indexed
        bmson = std::move(r.extras);
    } else {
        parse_bms_text(text, rng);
    }
    if (!read_any_object()) return std::nullopt;
    sort_and_clean_objects();
    select_detected_layout(chart_path);
    compute_statistics();
    compact_objects();
    compute_duration([](int) { return 0.0; });

    const extra_headers h = bmson ? bmson_headers(*bmson) : read_extra_headers(text);
    chart_row row;
    row.title = console_text(chart.string[S_TITLE]);
    row.subtitle = console_text(h.subtitle);
    row.artist = console_text(chart.string[S_ARTIST]);
    row.subartist = console_text(h.subartist);
    row.genre = console_text(chart.string[S_GENRE]);
    row.playlevel = chart.value[V_PLAYLEVEL];
    row.difficulty = h.difficulty;
    row.rank = chart.value[V_RANK];
    row.total = h.total;
    // A bmson chart's total is a share of the default: the row keeps the
    // TOTAL it comes to, or 0 (as for a chart naming none) at the default.
    if (bmson && bmson->total != 100.0) row.total = default_total(stats.nnotes) * (bmson->total / 100.0);
    row.layout = std::to_string(keyspec.nkeys) + "KEY";
    row.preset = keyspec.preset.value_or("");
    row.notes = stats.nnotes;
    const object_figures f = figures_of_objects();
    row.bpm_min = f.bpm_min;
    row.bpm_max = f.bpm_max;
    row.length_ms = timeline.duration;
    row.stagefile = chart.string[S_STAGEFILE];
    row.banner = h.banner;
    row.backbmp = h.backbmp;
    row.has_ln = stats.haslongnote != 0;
    row.has_mine = f.has_mine;
    row.has_random = h.random;
    return row;
}
