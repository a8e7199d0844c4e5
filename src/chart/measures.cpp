// The decoding pass: turns the sorted channel lines into objects as add_obj would,
// fills the measure lengths, pairs long notes (#LNOBJ, #LNTYPE 1 and 2) and
// finishes the chart. Its working state lives for one call.
#include "chart/measures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"

namespace {

// Base-36 digit values by byte, as getdigit gives them: -1296 for a byte that
// is not a digit, so a pair sums to a negative value exactly when invalid.
constexpr std::array<int16_t, 256> B36 = [] {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int v = -NUM_KEYS;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
        t[static_cast<size_t>(c)] = static_cast<int16_t>(v);
    }
    return t;
}();
static_assert(B36.size() == 256);

// Hexadecimal digit values by byte; -1 for anything else.
constexpr std::array<int8_t, 256> HEX = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        t[static_cast<size_t>(c)] = static_cast<int8_t>(v);
    }
    return t;
}();
static_assert(HEX.size() == 256);

// Channel keys (base-36 values of the chart's two channel characters).
constexpr int CH_BGM = 1, CH_LENGTH = 2, CH_BPM = 3, CH_BGA_BASE = 4, CH_BGA_POOR = 6;
constexpr int CH_BGA_LAYER = 7, CH_BPM_INDEX = 8, CH_STOP = 9, CH_BGA_LAYER2 = 10;
constexpr int CH_VISIBLE = 36;    // 10..2Z
constexpr int CH_INVISIBLE = 108; // 30..4Z
constexpr int CH_LONG = 180;      // 50..6Z
constexpr int CH_MINE = 468;      // D0..EZ
constexpr int ZZ = NUM_KEYS - 1;

bool is_data_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first space, tab, CR or LF in s at or after i, or s.size(). Channel data
// is most of a chart, so this looks at eight bytes at a time: the mask flags
// bytes below 0x21, the lowest flag exactly, and only those need a closer look.
size_t find_blank(std::string_view s, size_t i) {
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
    while (i + 8 <= s.size()) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const uint64_t low = (w - ONES * 0x21) & ~w & HIGH;
        if (low == 0) {
            i += 8;
            continue;
        }
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(low) : std::countl_zero(low);
        i += static_cast<size_t>(bit / 8);
        if (is_data_blank(s[i])) return i;
        ++i;  // another control character
    }
    while (i < s.size() && !is_data_blank(s[i])) ++i;
    return i;
}

// Working state of one decoding pass, by key index.
struct decoder {
    std::array<int, KEY_CHANNELS> open_value{};   // value of the long note in progress; 0 none
    std::array<int, KEY_CHANNELS> last_measure{}; // measure of the last #LNTYPE 2 pair rule 1 kept
    std::array<int, KEY_CHANNELS> last_note{};    // 1 + position of the latest visible note; 0 none
    bool need_default_poor = true;                // no image at position 0 on channel 06 yet
    int measure = 0;                              // measure of the line being decoded
    int lntype = chart.value[V_LNTYPE];
    int lnobj = chart.value[V_LNOBJ];
    std::string number;                           // channel 02 data, terminated for strtod
};

// Bit 16 * c + 8 of the result is set when pair c of the four in w (in text
// order) is not "00": a pair's 16-bit lane of w ^ "0000" is then nonzero.
uint64_t filled_lanes(uint64_t w) {
    constexpr uint64_t ZEROS = 0x3030303030303030ull, LOW = 0x00FF00FF00FF00FFull, CARRY = 0x0100010001000100ull;
    w ^= ZEROS;
    const uint64_t lane = (w | (w >> 8)) & LOW;  // a lane's low byte: nonzero when the pair is filled
    return (lane + LOW) & CARRY;
}

// The shift that brings pair c's flag of filled_lanes to bit 0.
constexpr int lane_shift(int c) {
    return std::endian::native == std::endian::little ? 16 * c + 8 : 16 * (3 - c) + 8;
}

// Writes the offsets from first of pairs first..last-1 that are not "00" to
// found and returns how many there are (last - first must fit 32 bits).
// Charts are mostly empty slots, and the filled ones fall as good as at
// random, so four pairs are tested at once and their offsets stored without
// a branch on what the pairs hold.
size_t find_filled_pairs(const unsigned char* p, size_t first, size_t last, uint32_t* found) {
    size_t count = 0;
    uint32_t at = 0;
    const auto size = static_cast<uint32_t>(last - first);
    p += 2 * first;
    for (; at + 4 <= size; at += 4) {
        uint64_t w;
        std::memcpy(&w, p + 2 * at, 8);
        const uint64_t lanes = filled_lanes(w);
        found[count] = at;
        count += (lanes >> lane_shift(0)) & 1;
        found[count] = at + 1;
        count += (lanes >> lane_shift(1)) & 1;
        found[count] = at + 2;
        count += (lanes >> lane_shift(2)) & 1;
        found[count] = at + 3;
        count += (lanes >> lane_shift(3)) & 1;
    }
    for (; at < size; ++at) {
        found[count] = at;
        count += p[2 * at] != '0' || p[2 * at + 1] != '0';
    }
    return count;
}

// Pair j's key, as key2index reads it; negative when it is not a key.
int pair_key(const unsigned char* p, size_t j) { return B36[p[2 * j]] * 36 + B36[p[2 * j + 1]]; }

// Position of pair j of n in the measure.
double pair_position(int measure, size_t j, size_t n) {
    return measure + static_cast<double>(j) / static_cast<double>(n);
}

// Calls block(base, found, count) for the pairs of the data that are not
// "00", a block at a time: base plus each of the count offsets in found is
// the index of such a pair.
template <class F>
void for_each_filled_block(const unsigned char* p, size_t n, F&& block) {
    constexpr size_t BLOCK = 256;
    std::array<uint32_t, BLOCK> found;
    for (size_t base = 0; base < n; base += BLOCK)
        block(base, found.data(), find_filled_pairs(p, base, std::min(n, base + BLOCK), found.data()));
}

// Calls f(v, t, pair) for each valid pair of the data that is not 00 (with
// KEEP_EMPTY, 00 too), v its key and t its position; an odd last character
// is dropped, and skipped pairs still count.
template <bool KEEP_EMPTY = false, class F>
void for_each_pair(std::string_view data, int measure, F&& f) {
    const size_t n = data.size() / 2;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if constexpr (KEEP_EMPTY) {
        for (size_t j = 0; j < n; ++j) {
            const int v = pair_key(p, j);
            if (v >= 0) f(v, pair_position(measure, j, n), p + 2 * j);
        }
    } else {
        for_each_filled_block(p, n, [&](size_t base, const uint32_t* found, size_t count) {
            for (size_t c = 0; c < count; ++c) {
                const size_t j = base + found[c];
                const int v = pair_key(p, j);
                if (v > 0) f(v, pair_position(measure, j, n), p + 2 * j);  // v < 0: not a key
            }
        });
    }
}

// An object of chan and type for every key in the data, the key its index.
// The bulk of most charts: a block's objects are written in place and the
// ones whose pair is not a key are then cut off, so no branch depends on the
// data.
void add_simple(std::string_view data, int measure, int chan, int type) {
    const size_t n = data.size() / 2;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::vector<obj>& objs = chart.objs;
    for_each_filled_block(p, n, [&](size_t base, const uint32_t* found, size_t count) {
        size_t kept = objs.size();
        objs.resize(kept + count);
        for (size_t c = 0; c < count; ++c) {
            const size_t j = base + found[c];
            const int v = pair_key(p, j);
            obj& o = objs[kept];
            o.time = pair_position(measure, j, n);
            o.chan = chan;
            o.type = type;
            o.index = v;
            kept += v > 0;
        }
        objs.resize(kept);
    });
}

void add_bpm_direct(std::string_view data, int measure) {
    for_each_pair(data, measure, [&](int v, double t, const unsigned char* pair) {
        const int hi = HEX[pair[0]], lo = HEX[pair[1]];
        if (v != 0 && hi >= 0 && lo >= 0) add_obj(BPM_CHANNEL, BPM_DIRECT, hi * 16 + lo, t, 0);
    });
}

void add_poor_images(decoder& d, std::string_view data) {
    for_each_pair(data, d.measure, [&](int v, double t, const unsigned char*) {
        if (v == 0) return;
        add_obj(BGA_CHANNEL, BGA_POOR, v, t, 0);
        if (t == 0.0) d.need_default_poor = false;
    });
}

// Visible notes; under #LNOBJ a marker pair turns the key's latest visible
// note into a long-note start and ends it here. Without #LNOBJ they are
// simple objects (last_note matters only under #LNOBJ).
void add_visible_notes(decoder& d, std::string_view data, int k) {
    if (d.lnobj == 0) {
        add_simple(data, d.measure, k, VISIBLE_NOTE);
        return;
    }
    for_each_pair(data, d.measure, [&](int v, double t, const unsigned char*) {
        if (v == 0) return;
        if (d.lnobj != 0 && v == d.lnobj) {
            const int last = d.last_note[k];
            if (last > 0 && chart.objs[static_cast<size_t>(last - 1)].type == VISIBLE_NOTE) {
                chart.objs[static_cast<size_t>(last - 1)].type = LN_START;
                add_obj(k, LN_END, v, t, 0);
                d.last_note[k] = 0;
            }
            return;
        }
        add_obj(k, VISIBLE_NOTE, v, t, 0);
        d.last_note[k] = nobjs();
    });
}

// #LNTYPE 1: non-empty pairs alternate between start and end.
void add_long_notes_type1(decoder& d, std::string_view data, int k) {
    for_each_pair(data, d.measure, [&](int v, double t, const unsigned char*) {
        if (v == 0) return;
        if (d.open_value[k] == 0) {
            add_obj(k, LN_START, v, t, 0);
            d.open_value[k] = v;
        } else {
            add_obj(k, LN_END, v, t, 0);
            d.open_value[k] = 0;
        }
    });
}

// #LNTYPE 2: a run of equal values is one long note; a measure without data
// on the channel ends the run at the start of the measure after it.
void add_long_notes_type2(decoder& d, std::string_view data, int k) {
    const int measure = d.measure;
    for_each_pair<true>(data, measure, [&](int v, double t, const unsigned char*) {
        const int o = d.open_value[k];
        const int after_run = d.last_measure[k] + 1;
        if (o == 0 && v == 0) return;
        if (o != 0) {
            if (after_run < measure) {
                add_obj(k, LN_END, 0, after_run, 0);
            } else if (v != o) {
                add_obj(k, LN_END, 0, t, 0);
            }
        }
        if (v != 0 && (v != o || after_run < measure)) add_obj(k, LN_START, v, t, 0);
        d.last_measure[k] = measure;
        d.open_value[k] = v;
    });
}

// Mines: the pair gives the damage, ZZ empties the gauge; 0 or above 512 drops it.
void add_mines(std::string_view data, int measure, int k) {
    for_each_pair(data, measure, [&](int v, double t, const unsigned char*) {
        const int damage = v == ZZ ? -1 : v * 512 / 200;
        if (damage == 0 || damage > 512) return;
        add_obj(k, MINE, 0, t, damage);
    });
}

// Channel 02: the number at the start of the data, as strtod reads it.
void set_measure_length(decoder& d, std::string_view line) {
    d.number.assign(line.substr(6));
    shorten_slot(d.measure) = std::strtod(d.number.c_str(), nullptr);
}

void decode_line(decoder& d, std::string_view line) {
    d.measure = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    int chan = 0;
    // The reader accepted only lines with a valid channel key.
    if (!key2index(line.substr(3, 2), chan)) die("assertion failure at line %d: %s", __LINE__, "key2index(line + 3)");
    if (chan == CH_LENGTH) {
        set_measure_length(d, line);
        return;
    }
    const std::string_view data = channel_data(line);
    switch (chan) {
    case CH_BGM:        add_simple(data, d.measure, BGM_CHANNEL, 0); return;
    case CH_BPM:        add_bpm_direct(data, d.measure); return;
    case CH_BGA_BASE:   add_simple(data, d.measure, BGA_CHANNEL, BGA_BASE); return;
    case CH_BGA_POOR:   add_poor_images(d, data); return;
    case CH_BGA_LAYER:  add_simple(data, d.measure, BGA_CHANNEL, BGA_LAYER); return;
    case CH_BPM_INDEX:  add_simple(data, d.measure, BPM_CHANNEL, BPM_BY_INDEX); return;
    case CH_STOP:       add_simple(data, d.measure, STOP_CHANNEL, STOP_BY_INDEX); return;
    case CH_BGA_LAYER2: add_simple(data, d.measure, BGA_CHANNEL, BGA_LAYER2); return;
    default: break;
    }
    if (chan >= CH_VISIBLE && chan < CH_VISIBLE + KEY_CHANNELS) {
        add_visible_notes(d, data, chan - CH_VISIBLE);
    } else if (chan >= CH_INVISIBLE && chan < CH_INVISIBLE + KEY_CHANNELS) {
        add_simple(data, d.measure, chan - CH_INVISIBLE, INVISIBLE_NOTE);
    } else if (chan >= CH_LONG && chan < CH_LONG + KEY_CHANNELS) {
        if (d.lntype == 1) add_long_notes_type1(d, data, chan - CH_LONG);
        if (d.lntype == 2) add_long_notes_type2(d, data, chan - CH_LONG);
    } else if (chan >= CH_MINE && chan < CH_MINE + KEY_CHANNELS) {
        add_mines(data, d.measure, chan - CH_MINE);
    }
}

void finish_chart(const decoder& d) {
    if (d.need_default_poor) add_obj(BGA_CHANNEL, BGA_POOR, 0, 0.0, 0);
    const int last = d.measure;
    chart.length = last + 2;
    for (int k = 0; k < KEY_CHANNELS; ++k) {
        if (d.open_value[k] == 0) continue;
        const int after_run = d.last_measure[k] + 1;
        const double at = d.lntype == 2 && after_run < last ? after_run : last + 1;
        add_obj(k, LN_END, 0, at, 0);
    }
    // Unset, zero, negative, NaN and infinite lengths all fail this test and
    // become full measures (an infinite one would never end).
    for (double& factor : chart._shorten) {
        if (!(factor > 0.001) || !std::isfinite(factor)) factor = 1.0;
    }
}

}  // namespace

std::string_view channel_data(std::string_view line) {
    size_t begin = 6;  // after "mmmcc:"
    while (begin < line.size() && is_data_blank(line[begin])) ++begin;
    if (begin >= line.size()) return {};
    return line.substr(begin, find_blank(line, begin) - begin);
}

size_t count_filled_pairs(std::string_view line) {
    std::string_view data = line.substr(std::min<size_t>(6, line.size()));
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.remove_suffix(1);
    const size_t bytes = data.size() & ~size_t{1};
    size_t filled = 0, j = 0;
    // Four pairs a word. A word's filled-lane flags, moved down to each lane's
    // bit 0, add up lane by lane; the four lane sums are folded into the count
    // every 4096 words, before a lane could overflow.
    constexpr size_t WORDS_PER_FOLD = 4096;
    while (j + 8 <= bytes) {
        uint64_t lane_sums = 0;
        for (size_t w = 0; w < WORDS_PER_FOLD && j + 8 <= bytes; ++w, j += 8) {
            uint64_t word;
            std::memcpy(&word, data.data() + j, 8);
            lane_sums += filled_lanes(word) >> 8;
        }
        filled += static_cast<size_t>((lane_sums * 0x0001000100010001ull) >> 48);
    }
    for (; j < bytes; j += 2) filled += data[j] != '0' || data[j + 1] != '0';
    return filled;
}

void decode_bms_lines(std::span<const std::string_view> lines) {
    decoder d;
    for (std::string_view line : lines) decode_line(d, line);
    finish_chart(d);
}
