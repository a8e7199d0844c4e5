// Chart clean-up and statistics: sorts chart.objs, prunes each key channel to
// what can be played, counts notes into stats and compacts the list.
#include "chart/cleanup.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "input/keyspec.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// Sorting

// The sort order: (is NaN, time, type). compare_obj treats a NaN time as equal
// to everything, which is no strict weak ordering; here NaN positions go last
// so that the sort always sees a consistent order.
bool obj_before(const obj& a, const obj& b) {
    if (a.time < b.time) return true;
    if (b.time < a.time) return false;
    bool anan = std::isnan(a.time), bnan = std::isnan(b.time);
    if (anan != bnan) return bnan;
    return a.type < b.type;
}

// A key that never decreases as time grows: the measure for ordinary
// positions, saturated for huge ones, NaN above everything.
int64_t block_key(double time) {
    if (std::isnan(time)) return INT64_MAX;
    return static_cast<int64_t>(trunc_to_int(time + 1.0)) - 1;
}

// Stable merge of the sorted ranges [first, mid) and [mid, last), through a
// scratch buffer holding the shorter side.
void merge_ranges(std::vector<obj>& v, size_t first, size_t mid, size_t last,
                  std::vector<obj>& scratch) {
    if (first == mid || mid == last || !obj_before(v[mid], v[mid - 1])) return;
    if (mid - first <= last - mid) {
        scratch.assign(v.begin() + static_cast<ptrdiff_t>(first), v.begin() + static_cast<ptrdiff_t>(mid));
        size_t a = 0, b = mid, out = first;
        while (a < scratch.size() && b < last)
            v[out++] = obj_before(v[b], scratch[a]) ? v[b++] : scratch[a++];
        while (a < scratch.size()) v[out++] = scratch[a++];
    } else {
        scratch.assign(v.begin() + static_cast<ptrdiff_t>(mid), v.begin() + static_cast<ptrdiff_t>(last));
        size_t b = scratch.size(), a = mid, out = last;
        while (b > 0 && a > first)
            v[--out] = obj_before(scratch[b - 1], v[a - 1]) ? v[--a] : scratch[--b];
        while (b > 0) v[--out] = scratch[--b];
    }
}

// Natural merge sort of [first, last): finds the ascending runs and merges
// neighbours until one run is left. Stable.
void sort_range(std::vector<obj>& v, size_t first, size_t last, std::vector<obj>& scratch,
                std::vector<size_t>& runs) {
    runs.clear();
    runs.push_back(first);
    for (size_t i = first + 1; i < last; ++i)
        if (obj_before(v[i], v[i - 1])) runs.push_back(i);
    runs.push_back(last);
    while (runs.size() > 2) {
        size_t kept = 0;
        for (size_t r = 0; r + 2 < runs.size(); r += 2) {
            merge_ranges(v, runs[r], runs[r + 1], runs[r + 2], scratch);
            runs[kept++] = runs[r];
        }
        if (runs.size() % 2 == 0) runs[kept++] = runs[runs.size() - 2];
        runs[kept++] = runs.back();
        runs.resize(kept);
    }
}

// A block's sort record: the position and type folded into one key.
struct sort_rec {
    uint64_t key;
    uint32_t idx;  // place in the block
};

// Position bits that grow with the position; both zeros give one key.
uint64_t ordered_bits(double time) {
    if (time == 0.0) time = 0.0;
    uint64_t b = std::bit_cast<uint64_t>(time);
    return b >> 63 ? ~b : b | (uint64_t{1} << 63);
}

// Stable sort of the records by key: a counting pass spreads them over
// about one bucket per record by their top key bits (positions inside one
// measure spread evenly), then each bucket is put in order by insertion; a
// crowded bucket takes a stable sort instead, so no input goes quadratic.
void sort_records(std::vector<sort_rec>& a, std::vector<sort_rec>& tmp, std::vector<uint32_t>& count,
                  int key_bits) {
    size_t n = a.size();
    int bucket_bits = std::bit_width(n);
    int shift = key_bits > bucket_bits ? key_bits - bucket_bits : 0;
    size_t buckets = size_t{1} << (key_bits - shift);
    count.assign(buckets + 1, 0);
    for (const sort_rec& r : a) ++count[(r.key >> shift) + 1];
    for (size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
    tmp.resize(n);
    for (const sort_rec& r : a) tmp[count[r.key >> shift]++] = r;
    // count[b] is now the end of bucket b.
    constexpr size_t CROWDED = 32;
    for (size_t b = 0, first = 0; b < buckets; first = count[b++]) {
        size_t last = count[b];
        if (last - first > CROWDED) {
            auto by_key = [](const sort_rec& x, const sort_rec& y) { return x.key < y.key; };
            auto from = tmp.begin() + static_cast<ptrdiff_t>(first), to = tmp.begin() + static_cast<ptrdiff_t>(last);
            if (!std::is_sorted(from, to, by_key)) std::stable_sort(from, to, by_key);
            continue;
        }
        for (size_t i = first + 1; i < last; ++i) {
            sort_rec r = tmp[i];
            size_t j = i;
            for (; j > first && tmp[j - 1].key > r.key; --j) tmp[j] = tmp[j - 1];
            tmp[j] = r;
        }
    }
    a.swap(tmp);
}

struct sort_buffers {
    std::vector<obj> objs;
    std::vector<sort_rec> recs, tmp;
    std::vector<uint32_t> count;
    std::vector<size_t> runs;
};

// Sorts one block of objects. Inside one ordinary measure the position bits
// above the varying ones are all equal, so the position and a type of 0..7
// fit one 64-bit key; other blocks take the general sort.
void sort_block(std::vector<obj>& v, size_t first, size_t last, sort_buffers& buf) {
    size_t n = last - first;
    if (n < 2) return;
    uint64_t all_or = 0, all_and = ~uint64_t{0};
    bool small_types = true;
    for (size_t i = first; i < last; ++i) {
        uint64_t bits = ordered_bits(v[i].time);
        all_or |= bits;
        all_and &= bits;
        small_types &= v[i].type >= 0 && v[i].type < 8 && !std::isnan(v[i].time);
    }
    int varying = 64 - std::countl_zero(all_or ^ all_and);
    if (!small_types || varying > 61 || n > UINT32_MAX) {
        sort_range(v, first, last, buf.objs, buf.runs);
        return;
    }
    uint64_t low = varying == 0 ? 0 : (~uint64_t{0} >> (64 - varying));
    buf.recs.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const obj& o = v[first + i];
        buf.recs[i] = {(ordered_bits(o.time) & low) << 3 | static_cast<uint64_t>(o.type),
                       static_cast<uint32_t>(i)};
    }
    sort_records(buf.recs, buf.tmp, buf.count, varying + 3);
    buf.objs.assign(v.begin() + static_cast<ptrdiff_t>(first), v.begin() + static_cast<ptrdiff_t>(last));
    for (size_t i = 0; i < n; ++i) v[first + i] = buf.objs[buf.recs[i].idx];
}

// The reader leaves objects grouped by measure, each channel line in order:
// sorting each measure's block first keeps the work inside the cache, and
// the whole list is then nearly one run.
void sort_objects(std::vector<obj>& v) {
    sort_buffers buf;
    size_t n = v.size();
    for (size_t first = 0; first < n;) {
        int64_t key = block_key(v[first].time);
        size_t last = first + 1;
        while (last < n && block_key(v[last].time) == key) ++last;
        sort_block(v, first, last, buf);
        first = last;
    }
    sort_range(v, 0, n, buf.objs, buf.runs);
}

////////////////////////////////////////////////////////////////////////////////
// Per-channel clean-up. Channels never influence each other (a pruned object
// leaves for BGM_CHANNEL or REMOVED_CHANNEL, which are not cleaned), so all
// channels are walked together in one pass over the instants.

constexpr unsigned bit(int type) { return 1u << type; }
constexpr unsigned KNOWN_KEY_TYPES = bit(LN_END) | bit(LN_START) | bit(VISIBLE_NOTE) |
                                     bit(INVISIBLE_NOTE) | bit(MINE);

bool is_cleaned(int chan) {
    return (chan >= 0 && chan < KEY_CHANNELS) || chan == BGA_CHANNEL || chan == BPM_CHANNEL;
}

struct channel_walk {
    bool holding = false;
    int open_start = -1;   // the LN_START that opened the current hold
    unsigned types = 0;    // S: known key types seen at this instant
    int last_type = 0;     // type of the last object kept at this instant
    bool seen = false;     // any object at this instant
    unsigned allowed = 0;  // the allowed set at this instant
};

// The types a key channel keeps at an instant with type set s, and whether
// it is holding afterwards.
unsigned allowed_types(unsigned s, bool& holding) {
    unsigned allowed = 0;
    if (!holding) {
        if (s & bit(LN_END)) s &= ~bit(LN_START);
        s &= ~bit(LN_END);
        for (int t : {LN_START, VISIBLE_NOTE, INVISIBLE_NOTE, MINE})
            if (s & bit(t)) {
                allowed = bit(t);
                break;
            }
        holding = allowed == bit(LN_START);
    } else {
        if (!(s & bit(LN_END))) s &= ~bit(LN_START);
        s &= ~(bit(VISIBLE_NOTE) | bit(MINE));
        if (s & bit(LN_END)) s &= ~bit(INVISIBLE_NOTE);
        allowed = s & (bit(LN_END) | bit(LN_START) | bit(INVISIBLE_NOTE));
        holding = !(allowed & bit(LN_END)) || (allowed & bit(LN_START));
    }
    return allowed;
}

void clean_channels() {
    std::vector<obj>& v = chart.objs;
    std::array<channel_walk, NUM_CHANNELS> walk{};
    std::vector<int> touched;
    size_t n = v.size();
    for (size_t first = 0; first < n;) {
        size_t last = first + 1;
        while (last < n && v[last].time == v[first].time) ++last;

        // Duplicates: the instant is sorted by type, so a repeated type of a
        // channel is always next to its first occurrence.
        touched.clear();
        for (size_t i = first; i < last; ++i) {
            int c = v[i].chan;
            if (!is_cleaned(c)) continue;
            channel_walk& w = walk[static_cast<size_t>(c)];
            if (!w.seen) {
                w.seen = true;
                w.types = 0;
                touched.push_back(c);
            } else if (v[i].type == w.last_type) {
                remove_or_replace_note(static_cast<int>(i));
                continue;
            }
            w.last_type = v[i].type;
            if (v[i].type >= 0 && v[i].type < 32 && (KNOWN_KEY_TYPES & bit(v[i].type)))
                w.types |= bit(v[i].type);
        }
        for (int c : touched) {
            channel_walk& w = walk[static_cast<size_t>(c)];
            w.seen = false;
            if (c < KEY_CHANNELS) w.allowed = allowed_types(w.types, w.holding);
        }

        // Pruning: whatever the allowed set leaves out.
        for (size_t i = first; i < last; ++i) {
            int c = v[i].chan;
            if (c < 0 || c >= KEY_CHANNELS) continue;
            channel_walk& w = walk[static_cast<size_t>(c)];
            int t = v[i].type;
            bool kept = t >= 0 && t < 32 && (w.allowed & bit(t));
            if (!kept) remove_or_replace_note(static_cast<int>(i));
            else if (t == LN_START) w.open_start = static_cast<int>(i);
        }
        first = last;
    }

    // A long note that never ends loses its start.
    for (int c = 0; c < KEY_CHANNELS; ++c) {
        const channel_walk& w = walk[static_cast<size_t>(c)];
        if (w.holding && w.open_start >= 0) remove_or_replace_note(w.open_start);
    }
}

} // namespace

int compare_obj(const obj& a, const obj& b) {
    if (a.time < b.time) return -1;
    if (a.time > b.time) return 1;
    return (a.type > b.type) - (a.type < b.type);
}

void remove_or_replace_note(int i) {
    obj& o = chart.objs[static_cast<size_t>(i)];
    bool sounding = o.type == LN_END || o.type == LN_START || o.type == VISIBLE_NOTE;
    if (o.chan >= 0 && o.chan < KEY_CHANNELS && sounding && o.index != 0) {
        o.chan = BGM_CHANNEL;
        o.type = 0;
    } else {
        o.chan = REMOVED_CHANNEL;
    }
}

void sort_and_clean_objects() {
    if (chart.objs.empty()) return;
    sort_objects(chart.objs);
    clean_channels();
}

int maxscore_for(int nnotes) {
    if (nnotes <= 0) return 0;
    // Terms where 300 * i / nnotes is whole can round just below it: 12
    // notes give 5249, not 5250. The long double keeps the 64-bit significand.
    int64_t sum = 0;
    const long double n = nnotes;
    for (int i = 0; i < nnotes; ++i) {
        long double share = static_cast<long double>(i) / n;
        long double term = (1.0L + share) * 300.0L;
        sum += static_cast<int64_t>(term);
    }
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

void compute_statistics() {
    stats.nnotes = 0;
    stats.haslongnote = 0;
    stats.hasbpmchange = 0;
    stats.maxscore = 0;
    for (int i = 0; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        if (o.chan >= 0 && o.chan < KEY_CHANNELS) {
            if (keyspec.keykind[static_cast<size_t>(o.chan)] == 0) {
                remove_or_replace_note(i);
                continue;
            }
            if (o.type == LN_START) stats.haslongnote = 1;
            if (o.type == LN_START || o.type == VISIBLE_NOTE) {
                if (stats.nnotes < INT_MAX) ++stats.nnotes;
                if (o.time < 1.0) stats.originoffset = -1.0;
            }
        } else if (o.chan == BPM_CHANNEL) {
            stats.hasbpmchange = 1;
        }
    }
    stats.maxscore = maxscore_for(stats.nnotes);
}

void compact_objects() {
    std::erase_if(chart.objs, [](const obj& o) { return o.chan < 0; });
}
