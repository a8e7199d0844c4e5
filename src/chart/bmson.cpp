// The bmson reader: simdjson's DOM parser reads the document (its size and
// nesting bounded first), the members are gathered as written, then turned
// into chart objects: pulses become measure positions under the bar lines,
// tempo changes index bpmtab, stops become millisecond stops, and every note
// of a sound channel gets the slice of the channel's file it plays.
#include "chart/bmson.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include "config/settings.h"
#include "platform/errors.h"

namespace {

namespace dom = simdjson::dom;

constexpr double DEFAULT_RESOLUTION = 240.0;

////////////////////////////////////////////////////////////////////////////////
// Lanes by mode_hint

// Key channel (as the BMS channels number them: 11 is 1, 16 is 6, 21 is 37)
// of each lane x = 0..16; -1 where the mode has no such lane.
using lane_map = std::array<int8_t, 17>;

struct mode_row {
    std::string_view hint;
    const char* preset;  // the key preset that plays these channels
    int player;          // #PLAYER: 3 for double play
    lane_map lanes;
};

//                                  x:  0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16
constexpr std::array<mode_row, 6> MODES = {{
    {"beat-5k",  "5",  1, lane_map{-1,  1,  2,  3,  4,  5, -1, -1,  6, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"beat-7k",  "7",  1, lane_map{-1,  1,  2,  3,  4,  5,  8,  9,  6, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"beat-10k", "10", 3, lane_map{-1,  1,  2,  3,  4,  5, -1, -1,  6, 37, 38, 39, 40, 41, -1, -1, 42}},
    {"beat-14k", "14", 3, lane_map{-1,  1,  2,  3,  4,  5,  8,  9,  6, 37, 38, 39, 40, 41, 44, 45, 42}},
    {"popn-5k",  "9",  1, lane_map{-1,  3,  4,  5, 38, 39, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"popn-9k",  "9",  1, lane_map{-1,  1,  2,  3,  4,  5, 38, 39, 40, 41, -1, -1, -1, -1, -1, -1, -1}},
}};
static_assert(MODES.size() == 6);
constexpr size_t DEFAULT_MODE = 1;  // beat-7k

// The key channel of lane x, or -1 (the background, or a lane the mode lacks).
int channel_of_lane(const mode_row& mode, double x) {
    if (!(x >= 1.0 && x <= 16.0) || x != std::floor(x)) return -1;
    return mode.lanes[static_cast<size_t>(x)];
}

////////////////////////////////////////////////////////////////////////////////
// The document as written

struct raw_note {
    double x = 0.0, y = 0.0, l = 0.0, damage = 0.0;
    bool c = false;
};

struct raw_channel {
    std::string name;
    std::vector<raw_note> notes;
};

struct raw_event {
    double y = 0.0;
    double value = 0.0;  // tempo, stop length in pulses, or image id
};

struct raw_chart {
    std::string title, artist, genre, mode_hint = "beat-7k", eyecatch;
    std::optional<double> init_bpm;
    double level = 0.0, resolution = DEFAULT_RESOLUTION;
    std::optional<std::vector<double>> lines;
    std::vector<raw_event> bpms, stops;
    std::vector<raw_channel> sounds, keys, mines;
    std::vector<std::pair<double, std::string>> images;
    std::vector<raw_event> bga_base, bga_layer, bga_poor;
    size_t notes = 0;       // over all channels, against MAX_BMSON_NOTES
    size_t long_notes = 0;  // of them, with a length
};

// A refusal: the reading stops with the reason.
struct refusal {
    std::string reason;
};

// Counts of what was skipped, reported once each at the end.
struct skips {
    size_t wrong_type = 0;       // members of the wrong type, ignored
    size_t bad_notes = 0;        // notes with an unusable position or length
    size_t bad_events = 0;       // tempo, stop, line and image events likewise
    size_t far_objects = 0;      // beyond MAX_BMSON_MEASURES
    size_t unknown_images = 0;   // events naming an id bga_header lacks
    size_t close_lines = 0;      // bar lines too close to the one before
    size_t late_lines = 0;       // bar lines beyond the measure-length table
    size_t tempo_overflow = 0;   // tempos beyond bpmtab, given the nearest
    size_t name_overflow = 0;    // sound or image files beyond the 1295 keys
};

bool number_of(dom::element e, double& out) {
    double v = 0.0;
    if (e.get_double().get(v) != simdjson::SUCCESS || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// A text member, cut to what a header holds (at a character boundary) and
// at a NUL (\u0000), where the file names it gives would end anyway.
bool text_of(dom::element e, std::string& out) {
    std::string_view s;
    if (e.get_string().get(s) != simdjson::SUCCESS) return false;
    s = s.substr(0, s.find('\0'));
    size_t n = std::min(s.size(), static_cast<size_t>(MAX_HEADER_TEXT));
    while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    out.assign(s.substr(0, n));
    return true;
}

struct gatherer {
    raw_chart raw;
    bmson_extras& extras;
    skips& skip;

    template <class F>
    void each_field(dom::element e, F&& f) {
        dom::object o;
        if (e.get_object().get(o) != simdjson::SUCCESS) {
            ++skip.wrong_type;
            return;
        }
        for (dom::key_value_pair kv : o) f(kv.key, kv.value);
    }

    template <class F>
    void each_item(dom::element e, F&& f) {
        dom::array a;
        if (e.get_array().get(a) != simdjson::SUCCESS) {
            ++skip.wrong_type;
            return;
        }
        for (dom::element item : a) f(item);
    }

    void text(dom::element e, std::string& out) {
        if (!text_of(e, out)) ++skip.wrong_type;
    }

    void number(dom::element e, double& out) {
        if (!number_of(e, out)) ++skip.wrong_type;
    }

    void info(dom::element e) {
        each_field(e, [&](std::string_view k, dom::element v) {
            if (k == "title") text(v, raw.title);
            else if (k == "subtitle") text(v, extras.subtitle);
            else if (k == "artist") text(v, raw.artist);
            else if (k == "genre") text(v, raw.genre);
            else if (k == "mode_hint") text(v, raw.mode_hint);
            else if (k == "chart_name") text(v, extras.chart_name);
            else if (k == "level") number(v, raw.level);
            else if (k == "init_bpm") {
                double bpm = 0.0;
                if (number_of(v, bpm)) raw.init_bpm = bpm;
                else throw refusal{"info.init_bpm is not a number"};
            } else if (k == "judge_rank") {
                double r = 100.0;
                number(v, r);
                extras.judge_rank = r > 0.0 ? trunc_to_int(r) : 100;
            } else if (k == "total") {
                double t = 100.0;
                number(v, t);
                extras.total = t > 0.0 ? t : 100.0;
            } else if (k == "back_image") text(v, extras.back_image);
            else if (k == "eyecatch_image") text(v, raw.eyecatch);
            else if (k == "title_image") text(v, extras.title_image);
            else if (k == "banner_image") text(v, extras.banner);
            else if (k == "preview_music") text(v, extras.preview_music);
            else if (k == "resolution") number(v, raw.resolution);
            else if (k == "subartists") subartists(v);
        });
    }

    void subartists(dom::element e) {
        extras.subartist.clear();
        each_item(e, [&](dom::element item) {
            std::string s;
            if (!text_of(item, s)) {
                ++skip.wrong_type;
                return;
            }
            if (!extras.subartist.empty()) extras.subartist += ", ";
            extras.subartist += s;
        });
        if (extras.subartist.size() > static_cast<size_t>(MAX_HEADER_TEXT)) extras.subartist.resize(MAX_HEADER_TEXT);
    }

    void count_note() {
        if (++raw.notes > MAX_BMSON_NOTES)
            throw refusal{"more than " + std::to_string(MAX_BMSON_NOTES) + " notes"};
    }

    // {y, <what>}: events of one kind.
    void events(dom::element e, std::string_view what, std::vector<raw_event>& out) {
        out.clear();
        each_item(e, [&](dom::element item) {
            raw_event ev;
            bool has_y = false, has_value = false, bad = false;
            each_field(item, [&](std::string_view k, dom::element v) {
                if (k == "y") has_y = number_of(v, ev.y) || (bad = true, false);
                else if (k == what) has_value = number_of(v, ev.value) || (bad = true, false);
            });
            count_note();
            if (has_y && has_value && !bad) out.push_back(ev);
            else ++skip.bad_events;
        });
    }

    void lines(dom::element e) {
        raw.lines.emplace();
        each_item(e, [&](dom::element item) {
            double y = 0.0;
            dom::object o;
            bool ok = false;
            if (item.get_object().get(o) == simdjson::SUCCESS) {
                dom::element v;
                ok = o["y"].get(v) == simdjson::SUCCESS && number_of(v, y);
            }
            count_note();
            if (ok) raw.lines->push_back(y);
            else ++skip.bad_events;
        });
    }

    void channels(dom::element e, std::vector<raw_channel>& out) {
        out.clear();
        each_item(e, [&](dom::element item) {
            raw_channel ch;
            each_field(item, [&](std::string_view k, dom::element v) {
                if (k == "name") text(v, ch.name);
                else if (k == "notes") notes(v, ch.notes);
            });
            out.push_back(std::move(ch));
        });
    }

    void notes(dom::element e, std::vector<raw_note>& out) {
        out.clear();
        dom::array a;
        if (e.get_array().get(a) == simdjson::SUCCESS) out.reserve(a.size());
        each_item(e, [&](dom::element item) {
            raw_note n;
            bool has_y = false, bad = false;
            // Notes are most of a chart: their one-letter keys are told apart by the letter.
            each_field(item, [&](std::string_view k, dom::element v) {
                if (k.size() == 1) {
                    switch (k[0]) {
                    case 'y': has_y = number_of(v, n.y) || (bad = true, false); break;
                    case 'x': bad |= !number_of(v, n.x); break;
                    case 'l': bad |= !number_of(v, n.l); break;
                    case 'c': bad |= v.get_bool().get(n.c) != simdjson::SUCCESS; break;
                    default: break;
                    }
                } else if (k == "damage") {
                    bad |= !number_of(v, n.damage);
                }
            });
            count_note();
            if (has_y && !bad) {
                out.push_back(n);
                raw.long_notes += n.l > 0.0;
            } else {
                ++skip.bad_notes;
            }
        });
    }

    void bga(dom::element e) {
        each_field(e, [&](std::string_view k, dom::element v) {
            if (k == "bga_header") bga_header(v);
            else if (k == "bga_events") events(v, "id", raw.bga_base);
            else if (k == "layer_events") events(v, "id", raw.bga_layer);
            else if (k == "poor_events") events(v, "id", raw.bga_poor);
        });
    }

    void bga_header(dom::element e) {
        raw.images.clear();
        each_item(e, [&](dom::element item) {
            double id = 0.0;
            std::string name;
            bool has_id = false;
            each_field(item, [&](std::string_view k, dom::element v) {
                if (k == "id") has_id = number_of(v, id);
                else if (k == "name") text(v, name);
            });
            if (has_id && !name.empty()) raw.images.emplace_back(id, std::move(name));
            else ++skip.bad_events;
        });
    }

    void document(dom::element root) {
        dom::object top;
        if (root.get_object().get(top) != simdjson::SUCCESS) throw refusal{"not a bmson document (no top-level object)"};
        for (dom::key_value_pair kv : top) {
            const std::string_view k = kv.key;
            if (k == "info") info(kv.value);
            else if (k == "lines") lines(kv.value);
            else if (k == "bpm_events") events(kv.value, "bpm", raw.bpms);
            else if (k == "stop_events") events(kv.value, "duration", raw.stops);
            else if (k == "sound_channels") channels(kv.value, raw.sounds);
            else if (k == "key_channels") channels(kv.value, raw.keys);
            else if (k == "mine_channels") channels(kv.value, raw.mines);
            else if (k == "bga") bga(kv.value);
        }
    }
};

////////////////////////////////////////////////////////////////////////////////
// Pulses to positions and times

// Bar lines: measure m spans pulses bounds[m] to bounds[m + 1]; after the
// last bound the measures are 4/4, as are measures without a line given.
struct measure_grid {
    double resolution = DEFAULT_RESOLUTION;
    std::vector<double> bounds{0.0};
    double max_pulse = 0.0;  // the pulse at MAX_BMSON_MEASURES

    double whole() const { return 4.0 * resolution; }

    // Objects come mostly in pulse order: the walk goes on from the last
    // one's measure for a few measures before it searches.
    mutable size_t last_measure = 0;

    double position(double y) const {
        const double last = bounds.back();
        const size_t n = bounds.size() - 1;
        if (y >= last) return static_cast<double>(n) + (y - last) / whole();
        size_t m = last_measure;  // below n, so bounds[m + 1] exists
        for (int steps = 0; y >= bounds[m + 1] && steps < 4; ++steps) ++m;
        if (y < bounds[m] || y >= bounds[m + 1])
            m = static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), y) - bounds.begin()) - 1;
        last_measure = m;
        return static_cast<double>(m) + (y - bounds[m]) / (bounds[m + 1] - bounds[m]);
    }

    bool in_range(double y) const { return y >= 0.0 && y <= max_pulse; }
};

measure_grid make_grid(const raw_chart& raw, skips& skip) {
    measure_grid g;
    g.resolution = raw.resolution == 0.0 ? DEFAULT_RESOLUTION : std::fabs(raw.resolution);
    std::vector<double> lines = raw.lines.value_or(std::vector<double>{});
    std::erase_if(lines, [&](double y) {
        const bool bad = !(y >= 0.0) || y / g.whole() > MAX_BMSON_MEASURES;
        skip.bad_events += bad;
        return bad;
    });
    std::sort(lines.begin(), lines.end());
    // A measure must be longer than the shortest length the model keeps
    // (0.001 of a 4/4 measure); a line closer than that is dropped.
    const double min_gap = 0.001 * g.whole() * 1.0001;
    const size_t table = SHORTEN_SIZE - 1;  // measures 0..2003 have lengths
    for (double y : lines) {
        if (y == g.bounds.back()) continue;  // repeated lines and the one at 0
        if (y - g.bounds.back() <= min_gap) {
            ++skip.close_lines;
            continue;
        }
        if (g.bounds.size() > table) {
            ++skip.late_lines;
            continue;
        }
        g.bounds.push_back(y);
    }
    const double measures_given = static_cast<double>(g.bounds.size() - 1);
    g.max_pulse = g.bounds.back() + std::max(0.0, MAX_BMSON_MEASURES - measures_given) * g.whole();
    return g;
}

// The tempo in force from pulse y (after its tempo changes) and the time at
// y before its stops; stop_ms is the length of the stops at y.
struct tempo_point {
    double y = 0.0, t = 0.0, ms_per_pulse = 0.0, stop_ms = 0.0;
};

struct tempo_map {
    std::vector<tempo_point> points;

    mutable size_t last_point = 0;  // as measure_grid::last_measure

    // Milliseconds from the start to pulse y, before any stop at y: at one
    // pulse notes come first, then tempo changes, then stops.
    double time_at(double y) const {
        if (y <= points.front().y) return y * points.front().ms_per_pulse;
        size_t k = last_point;
        for (int steps = 0; k + 1 < points.size() && points[k + 1].y < y && steps < 4; ++steps) ++k;
        const bool cached = points[k].y < y && (k + 1 == points.size() || y <= points[k + 1].y);
        if (!cached) {
            auto it = std::lower_bound(points.begin(), points.end(), y,
                                       [](const tempo_point& p, double v) { return p.y < v; });
            k = static_cast<size_t>(it - points.begin()) - 1;
        }
        last_point = k;
        const tempo_point& p = points[k];
        return p.t + p.stop_ms + (y - p.y) * p.ms_per_pulse;
    }
};

double ms_per_pulse(double bpm, double resolution) { return 60000.0 / (bpm * resolution); }

////////////////////////////////////////////////////////////////////////////////
// Building the chart

struct builder {
    raw_chart& raw;
    skips& skip;
    chart_state& c;  // this thread's chart, looked up once
    measure_grid grid;
    const mode_row* mode = &MODES[DEFAULT_MODE];
    tempo_map tempo;
    double last_position = 0.0;
    std::unordered_map<double, int> bpm_keys;  // tempo -> bpmtab key
    int next_bpm_key = 1;
    std::unordered_map<std::string, int> sound_keys;  // file name -> sndpath key
    int next_sound_key = 1;

    void add(int chan, int type, int index, double y, int damage = 0) {
        const double pos = grid.position(y);
        last_position = std::max(last_position, pos);
        obj o;
        o.time = pos;
        o.chan = chan;
        o.type = type;
        o.index = index;
        o.damage = damage;
        c.objs.push_back(o);
    }

    // The bpmtab key for the tempo; once the table is full, the nearest tempo in it.
    int bpm_key(double bpm) {
        if (auto it = bpm_keys.find(bpm); it != bpm_keys.end()) return it->second;
        if (next_bpm_key < NUM_KEYS) {
            chart.bpmtab[static_cast<size_t>(next_bpm_key)] = bpm;
            bpm_keys.emplace(bpm, next_bpm_key);
            return next_bpm_key++;
        }
        ++skip.tempo_overflow;
        int best = 1;
        for (int k = 2; k < NUM_KEYS; ++k)
            if (std::fabs(chart.bpmtab[static_cast<size_t>(k)] - bpm) <
                std::fabs(chart.bpmtab[static_cast<size_t>(best)] - bpm))
                best = k;
        return best;
    }

    // Events in pulse order (stable: of events at one pulse the first written
    // first), those outside the chart's range skipped.
    std::vector<raw_event> sorted_events(const std::vector<raw_event>& in) {
        std::vector<raw_event> out;
        out.reserve(in.size());
        for (const raw_event& e : in) {
            if (grid.in_range(e.y)) out.push_back(e);
            else ++skip.far_objects;
        }
        std::stable_sort(out.begin(), out.end(), [](const raw_event& a, const raw_event& b) { return a.y < b.y; });
        return out;
    }

    // Tempo changes and stops as objects, and the map of their times.
    void add_tempo_and_stops() {
        const double res = grid.resolution;
        std::vector<raw_event> bpms = sorted_events(raw.bpms), stops = sorted_events(raw.stops);
        std::erase_if(bpms, [&](const raw_event& e) { return !(e.value > 0.0) && ++skip.bad_events; });
        std::erase_if(stops, [&](const raw_event& e) { return !(e.value > 0.0) && ++skip.bad_events; });
        tempo.points.push_back({0.0, 0.0, ms_per_pulse(chart.initbpm, res), 0.0});
        size_t b = 0, s = 0;
        while (b < bpms.size() || s < stops.size()) {
            const double y = std::min(b < bpms.size() ? bpms[b].y : INFINITY, s < stops.size() ? stops[s].y : INFINITY);
            const tempo_point& prev = tempo.points.back();
            tempo_point p{y, prev.t + prev.stop_ms + (y - prev.y) * prev.ms_per_pulse, prev.ms_per_pulse, 0.0};
            for (; b < bpms.size() && bpms[b].y == y; ++b) {
                const int key = bpm_key(bpms[b].value);
                add(BPM_CHANNEL, BPM_BY_INDEX, key, y);
                p.ms_per_pulse = ms_per_pulse(chart.bpmtab[static_cast<size_t>(key)], res);
            }
            for (; s < stops.size() && stops[s].y == y; ++s) {
                const int ms = trunc_to_int(std::round(stops[s].value * p.ms_per_pulse));
                if (ms <= 0) continue;  // shorter than the play clock counts
                add(STOP_CHANNEL, STOP_BY_MSEC, ms, y);
                p.stop_ms += ms;
            }
            if (p.y == prev.y) tempo.points.back() = p;  // events at pulse 0
            else tempo.points.push_back(p);
        }
    }

    // The sndpath key of the file; 0 when the name is empty or every key is taken.
    int sound_key(const std::string& name) {
        if (name.empty()) return 0;
        if (auto it = sound_keys.find(name); it != sound_keys.end()) return it->second;
        if (next_sound_key >= NUM_KEYS) {
            ++skip.name_overflow;
            return 0;
        }
        chart.sndpath[static_cast<size_t>(next_sound_key)] = name;
        sound_keys.emplace(name, next_sound_key);
        return next_sound_key++;
    }

    // Leaves the channel's usable notes, in pulse order.
    std::vector<raw_note>& usable_notes(raw_channel& ch) {
        std::vector<raw_note>& notes = ch.notes;
        std::erase_if(notes, [&](const raw_note& n) {
            if (!(n.l >= 0.0)) return ++skip.bad_notes, true;
            if (!grid.in_range(n.y) || !grid.in_range(n.y + n.l)) return ++skip.far_objects, true;
            return false;
        });
        auto by_pulse = [](const raw_note& a, const raw_note& b) { return a.y < b.y; };
        if (!std::is_sorted(notes.begin(), notes.end(), by_pulse)) std::stable_sort(notes.begin(), notes.end(), by_pulse);
        return notes;
    }

    // One slice per note: the file is cut at every pulse with a note; a note
    // with c starts where the channel's previous slice ended, else at the
    // file's start; each slice ends at the channel's next pulse with a note,
    // the last at the file's end. Notes at one pulse with the same start share
    // a slice. Returns the sound index of each note (0 when silent).
    std::vector<int> slice_channel(const std::vector<raw_note>& notes, int key) {
        std::vector<int> index(notes.size(), 0);
        if (key == 0) return index;
        double previous_end = 0.0;  // file time where the previous pulse's slice ended
        for (size_t i = 0; i < notes.size();) {
            size_t j = i;
            while (j < notes.size() && notes[j].y == notes[i].y) ++j;
            const double t = tempo.time_at(notes[i].y);
            const double length = j < notes.size() ? tempo.time_at(notes[j].y) - t : -1.0;
            double end_of_group = previous_end;
            for (size_t k = i; k < j; ++k) {
                const double start = notes[k].c ? previous_end : 0.0;
                if (k > i && c.slices.back().start_ms == start) {
                    index[k] = index[k - 1];
                } else {
                    c.slices.push_back({key, start, length < 0.0 ? -1.0 : start + length});
                    index[k] = NUM_KEYS - 1 + static_cast<int>(c.slices.size());
                }
                end_of_group = start + std::max(length, 0.0);
            }
            previous_end = end_of_group;
            i = j;
        }
        return index;
    }

    void add_sound_channel(raw_channel& ch) {
        const std::vector<raw_note>& notes = usable_notes(ch);
        const std::vector<int> index = slice_channel(notes, sound_key(ch.name));
        for (size_t i = 0; i < notes.size(); ++i) {
            const raw_note& n = notes[i];
            const int chan = channel_of_lane(*mode, n.x);
            if (chan < 0) {
                if (index[i] != 0) add(BGM_CHANNEL, 0, index[i], n.y);
            } else if (n.l > 0.0) {
                add(chan, LN_START, index[i], n.y);
                add(chan, LN_END, 0, n.y + n.l);
            } else {
                add(chan, VISIBLE_NOTE, index[i], n.y);
            }
        }
    }

    void add_key_channel(raw_channel& ch) {
        const std::vector<raw_note>& notes = usable_notes(ch);
        const std::vector<int> index = slice_channel(notes, sound_key(ch.name));
        for (size_t i = 0; i < notes.size(); ++i) {
            const int chan = channel_of_lane(*mode, notes[i].x);
            if (chan >= 0) add(chan, INVISIBLE_NOTE, index[i], notes[i].y);
        }
    }

    // Damage as the BMS mine channel's value gives it: ZZ (1295) and above
    // empty the gauge; 0 or more than a full gauge drop the mine.
    void add_mine_channel(raw_channel& ch) {
        for (const raw_note& n : usable_notes(ch)) {
            const int chan = channel_of_lane(*mode, n.x);
            if (chan < 0) continue;
            const int v = trunc_to_int(n.damage);
            const int damage = v >= NUM_KEYS - 1 ? -1 : static_cast<int>(int64_t{v} * 512 / 200);
            if (damage == 0 || damage > 512 || v < 0) continue;
            add(chan, MINE, 0, n.y, damage);
        }
    }

    void add_images() {
        std::unordered_map<double, int> image_keys;
        int next = 1;
        for (const auto& [id, name] : raw.images) {
            if (image_keys.contains(id)) continue;  // the first of an id counts
            if (next >= NUM_KEYS) {
                ++skip.name_overflow;
                continue;
            }
            chart.imgpath[static_cast<size_t>(next)] = name;
            image_keys.emplace(id, next++);
        }
        bool poor_at_start = false;
        auto layer = [&](const std::vector<raw_event>& events, int type) {
            for (const raw_event& e : sorted_events(events)) {
                auto it = image_keys.find(e.value);
                if (it == image_keys.end()) {
                    ++skip.unknown_images;
                    continue;
                }
                add(BGA_CHANNEL, type, it->second, e.y);
                if (type == BGA_POOR && e.y == 0.0) poor_at_start = true;
            }
        };
        layer(raw.bga_base, BGA_BASE);
        layer(raw.bga_layer, BGA_LAYER);
        layer(raw.bga_poor, BGA_POOR);
        if (!poor_at_start) add_obj(BGA_CHANNEL, BGA_POOR, 0, 0.0, 0);
    }

    void add_lines_and_lengths() {
        for (double& factor : chart._shorten) factor = 1.0;
        for (size_t m = 0; m + 1 < grid.bounds.size(); ++m)
            shorten_slot(static_cast<int>(m)) = (grid.bounds[m + 1] - grid.bounds[m]) / grid.whole();
        if (raw.lines) last_position = std::max(last_position, static_cast<double>(grid.bounds.size() - 1));
    }
};

void set_headers(const raw_chart& raw, const mode_row& mode, const bmson_extras& extras) {
    chart.string[S_TITLE] = raw.title;
    chart.string[S_ARTIST] = raw.artist;
    chart.string[S_GENRE] = raw.genre;
    chart.string[S_STAGEFILE] = raw.eyecatch;
    chart.value[V_PLAYER] = mode.player;
    chart.value[V_PLAYLEVEL] = trunc_to_int(raw.level);
    chart.value[V_RANK] = rank_for_judge_rank(extras.judge_rank);
    chart.initbpm = *raw.init_bpm;
    chart.preset = mode.preset;
}

const mode_row* find_mode(std::string_view hint) {
    for (const mode_row& m : MODES)
        if (m.hint == hint) return &m;
    return nullptr;
}

void report_skips(const skips& s, std::vector<std::string>& out) {
    auto note = [&](size_t n, const char* what) {
        if (n > 0) out.push_back(std::to_string(n) + " " + what);
    };
    note(s.wrong_type, "member(s) of the wrong type ignored");
    note(s.bad_notes, "note(s) without a usable y, x, l, c or damage skipped");
    note(s.bad_events, "event(s) or bar line(s) without a usable pulse or value skipped");
    note(s.far_objects, "object(s) before pulse 0 or beyond 10000 measures skipped");
    note(s.unknown_images, "BGA event(s) naming an id bga_header lacks skipped");
    note(s.close_lines, "bar line(s) closer than 1/1000 measure to the one before dropped");
    note(s.late_lines, "bar line(s) beyond measure 2003 dropped (4/4 measures from there)");
    note(s.tempo_overflow, "tempo change(s) beyond 1295 distinct tempos given the nearest tempo");
    note(s.name_overflow, "sound or image file(s) beyond 1295 names left out");
}

std::string simdjson_reason(simdjson::error_code e) {
    switch (e) {
    case simdjson::DEPTH_ERROR: return "nested deeper than " + std::to_string(MAX_BMSON_DEPTH) + " levels";
    case simdjson::CAPACITY: return "larger than " + std::to_string(MAX_BMSON_BYTES >> 20) + " MiB";
    case simdjson::MEMALLOC: return "out of memory";
    default: return std::string("invalid JSON: ") + simdjson::error_message(e);
    }
}

// Parses the text, which has SIMDJSON_PADDING readable bytes after it when
// padded; else the parser copies it into a padded buffer of its own.
bmson_read read_bmson(const char* data, size_t size, bool padded) {
    bmson_read result;
    // Editors on Windows often begin a UTF-8 file with a byte-order mark.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    if (size > MAX_BMSON_BYTES) {
        result.error = simdjson_reason(simdjson::CAPACITY);
        return result;
    }
    skips skip;
    try {
        dom::parser parser(MAX_BMSON_BYTES);
        if (auto e = parser.allocate(std::max<size_t>(size, 1), MAX_BMSON_DEPTH); e != simdjson::SUCCESS) {
            result.error = simdjson_reason(e);
            return result;
        }
        dom::element root;
        if (auto e = parser.parse(data, size, !padded).get(root); e != simdjson::SUCCESS) {
            result.error = simdjson_reason(e);
            return result;
        }
        gatherer g{{}, result.extras, skip};
        g.document(root);
        raw_chart& raw = g.raw;
        if (!raw.init_bpm) throw refusal{"no info.init_bpm"};
        if (!(*raw.init_bpm > 0.0)) throw refusal{"info.init_bpm is not a positive tempo"};
        const mode_row* mode = find_mode(raw.mode_hint);
        result.extras.mode_hint = raw.mode_hint;
        if (!mode) {
            result.warnings.push_back("unknown mode_hint \"" + raw.mode_hint + "\" played as beat-7k");
            mode = &MODES[DEFAULT_MODE];
        }
        set_headers(raw, *mode, result.extras);

        builder b{raw, skip, chart, make_grid(raw, skip), mode, {}, 0.0, {}, 1, {}, 1};
        chart.objs.reserve(raw.notes + raw.long_notes + 16);
        b.add_tempo_and_stops();
        chart.slices.reserve(raw.notes);
        for (raw_channel& ch : raw.sounds) b.add_sound_channel(ch);
        for (raw_channel& ch : raw.keys) b.add_key_channel(ch);
        for (raw_channel& ch : raw.mines) b.add_mine_channel(ch);
        b.add_images();
        b.add_lines_and_lengths();
        chart.length = std::floor(b.last_position) + 2.0;
    } catch (const refusal& r) {
        result.error = r.reason;
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
    }
    if (!result.error.empty()) {
        chart.objs.clear();
        chart.slices.clear();
    }
    report_skips(skip, result.warnings);
    return result;
}

struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

// The file's bytes, with room for the parser's padding after them; not
// zero-filled first.
struct file_bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0, capacity = 0;

    void reserve(size_t n) {
        auto bigger = std::make_unique_for_overwrite<char[]>(n + simdjson::SIMDJSON_PADDING);
        if (size > 0) std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        capacity = n;
    }
};

// Reads the file into bytes; an error text when it cannot be read or is
// longer than MAX_BMSON_BYTES (checked before reading for a regular file,
// while reading for a pipe or device).
std::string read_file(const std::string& path, file_bytes& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    fd_closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > MAX_BMSON_BYTES)
        return simdjson_reason(simdjson::CAPACITY);
    // A regular file's size plus the byte that sees its end.
    bytes.reserve(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : size_t{64} << 10);
    for (;;) {
        if (bytes.size == bytes.capacity) {
            if (bytes.size > MAX_BMSON_BYTES) return simdjson_reason(simdjson::CAPACITY);
            bytes.reserve(std::min(bytes.size * 2, MAX_BMSON_BYTES + 1));
        }
        const ssize_t got = ::read(fd, bytes.data.get() + bytes.size, bytes.capacity - bytes.size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        bytes.size += static_cast<size_t>(got);
    }
    if (bytes.size > MAX_BMSON_BYTES) return simdjson_reason(simdjson::CAPACITY);
    std::memset(bytes.data.get() + bytes.size, 0, simdjson::SIMDJSON_PADDING);
    return {};
}

}  // namespace

bool is_bmson_name(std::string_view path) {
    constexpr std::string_view EXT = ".bmson";
    if (path.size() < EXT.size()) return false;
    const std::string_view tail = path.substr(path.size() - EXT.size());
    for (size_t i = 0; i < EXT.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != EXT[i]) return false;
    }
    return true;
}

int rank_for_judge_rank(double judge_rank) {
    // #RANK 0..4 scale the windows by 1/1.5, 1/1.25, 1, 1/0.75 and 1/0.5; the
    // bounds lie at the geometric means of neighbouring scales.
    constexpr std::array<double, 4> BOUNDS = {73.0, 89.5, 115.5, 163.3};
    static_assert(BOUNDS.size() == 4);
    int rank = 0;
    for (double b : BOUNDS) rank += judge_rank >= b;
    return rank;
}

bmson_read read_bmson_text(std::string_view text) { return read_bmson(text.data(), text.size(), false); }

void parse_bmson() {
    const std::string path = settings.bmspath.value_or("");
    file_bytes bytes;
    std::string error;
    try {
        error = read_file(path, bytes);
    } catch (const std::bad_alloc&) {
        die_memory_error();
    }
    if (!error.empty()) die("Couldn't load bmson file: %s (%s)", path.c_str(), error.c_str());
    const bmson_read r = read_bmson(bytes.data.get(), bytes.size, true);
    if (!r.error.empty()) die("Couldn't load bmson file: %s (%s)", path.c_str(), r.error.c_str());
    for (const std::string& w : r.warnings) warn("bmson: %s", w.c_str());
}
