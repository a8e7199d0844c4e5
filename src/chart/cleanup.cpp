// Chart clean-up and statistics: sorts chart.objs, prunes each key channel to
// what can be played, counts notes into stats and compacts the list.
#include "chart/cleanup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "chart/keyspec.h"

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

// The end of the prefix of [lo, hi) whose elements sort before key: probes
// 1, 2, 4, ... ahead, then a binary search, so long stretches that stay
// together cost a few comparisons and one block move.
size_t gallop_before(const std::vector<obj>& v, size_t lo, size_t hi, const obj& key) {
    size_t known = lo, probe = lo, step = 1;
    while (probe < hi && obj_before(v[probe], key)) {
        known = probe + 1;
        probe = lo + step;
        step *= 2;
    }
    auto it = std::partition_point(v.begin() + static_cast<ptrdiff_t>(known),
                                   v.begin() + static_cast<ptrdiff_t>(std::min(probe, hi)),
                                   [&](const obj& x) { return obj_before(x, key); });
    return static_cast<size_t>(it - v.begin());
}

// The start of the suffix of [lo, hi) whose elements sort after key, probing
// backwards from hi.
size_t gallop_after(const std::vector<obj>& v, size_t lo, size_t hi, const obj& key) {
    size_t known = hi, probe = hi, step = 1;
    while (probe > lo && obj_before(key, v[probe - 1])) {
        known = probe - 1;
        probe = hi - std::min(hi - lo, step);
        step *= 2;
    }
    auto it = std::partition_point(v.begin() + static_cast<ptrdiff_t>(std::max(probe, lo)),
                                   v.begin() + static_cast<ptrdiff_t>(known),
                                   [&](const obj& x) { return !obj_before(key, x); });
    return static_cast<size_t>(it - v.begin());
}

// Stable merge of the sorted ranges [first, mid) and [mid, last), through a
// scratch buffer holding the shorter side; stretches of the longer side move
// as blocks.
void merge_ranges(std::vector<obj>& v, size_t first, size_t mid, size_t last,
                  std::vector<obj>& scratch) {
    if (first == mid || mid == last || !obj_before(v[mid], v[mid - 1])) return;
    auto at = [&](size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
    if (mid - first <= last - mid) {
        scratch.assign(at(first), at(mid));
        size_t a = 0, b = mid, out = first;
        while (a < scratch.size() && b < last) {
            size_t q = gallop_before(v, b, last, scratch[a]);
            std::move(at(b), at(q), at(out));
            out += q - b;
            b = q;
            v[out++] = scratch[a++];
        }
        std::copy(scratch.begin() + static_cast<ptrdiff_t>(a), scratch.end(), at(out));
    } else {
        scratch.assign(at(mid), at(last));
        size_t b = scratch.size(), a = mid, out = last;
        while (b > 0 && a > first) {
            size_t p = gallop_after(v, first, a, scratch[b - 1]);
            std::move_backward(at(p), at(a), at(out));
            out -= a - p;
            a = p;
            v[--out] = scratch[--b];
        }
        std::copy_backward(scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(b), at(out));
    }
}

// Merges neighbouring sorted runs (boundaries in runs, the last one the end)
// until one is left.
void merge_runs(std::vector<obj>& v, std::vector<size_t>& runs, std::vector<obj>& scratch) {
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

// Natural merge sort of [first, last): finds the ascending runs and merges
// them. Stable.
void sort_range(std::vector<obj>& v, size_t first, size_t last, std::vector<obj>& scratch,
                std::vector<size_t>& runs) {
    runs.clear();
    runs.push_back(first);
    for (size_t i = first + 1; i < last; ++i)
        if (obj_before(v[i], v[i - 1])) runs.push_back(i);
    runs.push_back(last);
    merge_runs(v, runs, scratch);
}

// A block's sort record: the position and type folded into one key.
struct sort_rec {
    uint64_t key;
    uint32_t idx;   // place in the block
    uint32_t type;  // while the key is being made
};

// Position bits that grow with the position; both zeros give one key.
uint64_t ordered_bits(double time) {
    if (time == 0.0) time = 0.0;
    uint64_t b = std::bit_cast<uint64_t>(time);
    return b >> 63 ? ~b : b | (uint64_t{1} << 63);
}

// Stable sort of the records by key: a counting pass spreads them over
// about one bucket per record by their top key bits (positions inside one
// measure spread evenly), and an insertion pass then mends the order inside
// the buckets. Should the buckets be crowded, the insertion gives up after a
// few moves per record and a stable sort finishes, so no input goes quadratic.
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
    a.swap(tmp);

    size_t budget = 8 * n;
    for (size_t i = 1; i < n; ++i) {
        if (a[i - 1].key <= a[i].key) continue;
        sort_rec r = a[i];
        size_t j = i;
        for (; j > 0 && a[j - 1].key > r.key; --j) a[j] = a[j - 1];
        a[j] = r;
        if (i - j > budget) {
            std::stable_sort(a.begin(), a.end(), [](const sort_rec& x, const sort_rec& y) { return x.key < y.key; });
            return;
        }
        budget -= i - j;
    }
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
    bool small_types = true, in_order = true;
    buf.recs.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const obj& o = v[first + i];
        uint64_t bits = ordered_bits(o.time);
        all_or |= bits;
        all_and &= bits;
        small_types &= o.type >= 0 && o.type < 8 && !std::isnan(o.time);
        if (i > 0) {
            const sort_rec& prev = buf.recs[i - 1];
            in_order &= prev.key < bits || (prev.key == bits && prev.type <= static_cast<uint32_t>(o.type));
        }
        buf.recs[i] = {bits, static_cast<uint32_t>(i), static_cast<uint32_t>(o.type)};
    }
    int varying = 64 - std::countl_zero(all_or ^ all_and);
    if (!small_types || varying > 61 || n > UINT32_MAX) {
        sort_range(v, first, last, buf.objs, buf.runs);
        return;
    }
    if (in_order) return;
    uint64_t low = varying == 0 ? 0 : (~uint64_t{0} >> (64 - varying));
    for (sort_rec& r : buf.recs) r.key = (r.key & low) << 3 | r.type;
    sort_records(buf.recs, buf.tmp, buf.count, varying + 3);
    buf.objs.resize(n);
    for (size_t i = 0; i < n; ++i) buf.objs[i] = v[first + buf.recs[i].idx];
    std::copy(buf.objs.begin(), buf.objs.end(), v.begin() + static_cast<ptrdiff_t>(first));
}

// The reader leaves objects grouped by measure, each channel line in order:
// each measure's block is sorted on its own, inside the cache, and the blocks
// are then merged wherever one does not follow on from the one before (the
// reader's #STP stops and its default poor image at the end).
void sort_objects(std::vector<obj>& v) {
    sort_buffers buf;
    std::vector<size_t> runs = {0};
    size_t n = v.size();
    for (size_t first = 0; first < n;) {
        // A block is a stretch of one measure's positions; how the list is cut
        // into blocks changes only the speed, not the result.
        double lo = std::floor(v[first].time), hi = lo + 1.0;
        size_t last = first + 1;
        while (last < n && v[last].time >= lo && v[last].time < hi) ++last;
        sort_block(v, first, last, buf);
        if (first > 0 && obj_before(v[first], v[first - 1])) runs.push_back(first);
        first = last;
    }
    runs.push_back(n);
    // A list in no order at all (thousands of #STP lines, say) leaves runs of
    // a few objects: the library's merge sort does better on those.
    if (runs.size() > n / 16 + 2) std::stable_sort(v.begin(), v.end(), obj_before);
    else merge_runs(v, runs, buf.objs);
}

////////////////////////////////////////////////////////////////////////////////
// Per-channel clean-up. Channels never influence each other (a pruned object
// leaves for BGM_CHANNEL or REMOVED_CHANNEL, which are not cleaned), so all
// channels are walked together in one pass over the objects.
//
// The rules look at the set of types a channel has at an instant, but whether
// an object stays depends only on the types before it (an instant is sorted by
// type: LN_END, LN_START, VISIBLE_NOTE, INVISIBLE_NOTE, MINE), so each object
// is decided as it is met, without first gathering its instant.

constexpr unsigned bit(int type) { return 1u << type; }
constexpr unsigned KNOWN_KEY_TYPES = bit(LN_END) | bit(LN_START) | bit(VISIBLE_NOTE) |
                                     bit(INVISIBLE_NOTE) | bit(MINE);

bool is_cleaned(int chan) {
    return (chan >= 0 && chan < KEY_CHANNELS) || chan == BGA_CHANNEL || chan == BPM_CHANNEL;
}

struct channel_walk {
    bool holding = false;     // holding when the current instant began
    int open_start = -1;      // the LN_START that opened the current hold
    bool in_instant = false;  // the channel has had an object
    double instant = 0.0;     // position of the channel's current instant
    unsigned types = 0;       // S: known key types met at this instant
    int last_type = 0;        // type of the last object at this instant that was not a duplicate
};

// The types a key channel keeps at an instant with type set s, and whether
// it is holding afterwards.
constexpr unsigned allowed_types(unsigned s, bool& holding) {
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

unsigned type_bit(int type) {
    return type >= 0 && type < 32 ? bit(type) & KNOWN_KEY_TYPES : 0;
}

// allowed_types for every type set and holding state, as the walk asks it
// for every key object.
struct keep_rule {
    unsigned allowed;   // the types kept
    bool holding_after; // holding after the instant
};
constexpr unsigned TYPE_SETS = KNOWN_KEY_TYPES + 1;
constexpr std::array<std::array<keep_rule, TYPE_SETS>, 2> KEEP_RULES = [] {
    std::array<std::array<keep_rule, TYPE_SETS>, 2> t{};
    for (int holding = 0; holding < 2; ++holding)
        for (unsigned s = 0; s < TYPE_SETS; ++s) {
            bool h = holding != 0;
            const unsigned allowed = allowed_types(s, h);
            t[static_cast<size_t>(holding)][s] = {allowed, h};
        }
    return t;
}();
static_assert(TYPE_SETS == 32 && KEEP_RULES.size() == 2);

const keep_rule& keep_rule_for(const channel_walk& w) {
    return KEEP_RULES[w.holding ? 1 : 0][w.types];
}

// Ends the channel's current instant: holding becomes what it is after it.
void finish_instant(channel_walk& w) {
    if (w.in_instant) w.holding = keep_rule_for(w).holding_after;
}

// Object i of a cleaned channel: a repeated type at its instant is dropped;
// on a key channel, whatever the types up to its own leave out is dropped.
void clean_object(const std::vector<obj>& v, size_t i, channel_walk& w, bool is_key) {
    const obj& o = v[i];
    // NaN positions never compare equal: each is an instant of its own.
    if (!w.in_instant || o.time != w.instant) {
        if (is_key) finish_instant(w);
        w.in_instant = true;
        w.instant = o.time;
        w.types = 0;
    } else if (o.type == w.last_type) {
        remove_or_replace_note(static_cast<int>(i));
        return;
    }
    const int t = o.type;
    w.last_type = t;
    w.types |= type_bit(t);
    if (!is_key) return;
    if (!(type_bit(t) & keep_rule_for(w).allowed)) remove_or_replace_note(static_cast<int>(i));
    else if (t == LN_START) w.open_start = static_cast<int>(i);
}

void clean_channels() {
    std::vector<obj>& v = chart.objs;
    std::array<channel_walk, NUM_CHANNELS> walk{};
    for (size_t i = 0; i < v.size(); ++i) {
        const int c = v[i].chan;
        if (is_cleaned(c)) clean_object(v, i, walk[static_cast<size_t>(c)], c < KEY_CHANNELS);
    }
    // A long note that never ends loses its start.
    for (int c = 0; c < KEY_CHANNELS; ++c) {
        channel_walk& w = walk[static_cast<size_t>(c)];
        finish_instant(w);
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

double default_total(int nnotes) {
    const double n = nnotes;
    return std::max(260.0, 7.605 * n / (0.01 * n + 6.5));
}

int maxscore_for(int nnotes) {
    if (nnotes <= 0) return 0;
    // The sum of trunc((1 + i / n) * 300) for i < n, each term taken in
    // extended precision. Its error is below 2^-53, so a term whose exact
    // value 300 + 300 i / n is not whole (at least 1/n from the next whole
    // number) truncates to its floor, and the floors sum in closed form:
    // the sum of floor(a i / n) is ((a - 1)(n - 1) + gcd(a, n) - 1) / 2.
    // Only where 300 i / n is whole can a term come out just below it (12
    // notes give 5249, not 5250); those gcd(300, n) terms are taken as before.
    const int64_t n = nnotes, a = 300, g = std::gcd(a, n);
    int64_t sum = a * n + ((a - 1) * (n - 1) + g - 1) / 2;
    const long double ln = nnotes;
    for (int64_t k = 0; k < g; ++k) {
        const int64_t i = k * (n / g);
        long double share = static_cast<long double>(i) / ln;
        long double term = (1.0L + share) * 300.0L;
        sum += static_cast<int64_t>(term) - (a + a * k / g);
    }
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

void compute_statistics() {
    // This thread's state, looked up once rather than on every object.
    chart_stats& st = stats;
    const std::vector<obj>& objs = chart.objs;
    const std::array<int, KEY_CHANNELS>& keykind = keyspec.keykind;
    st.nnotes = 0;
    st.haslongnote = 0;
    st.hasbpmchange = 0;
    st.maxscore = 0;
    const int n = static_cast<int>(objs.size());
    for (int i = 0; i < n; ++i) {
        const obj& o = objs[static_cast<size_t>(i)];
        if (o.chan >= 0 && o.chan < KEY_CHANNELS) {
            if (keykind[static_cast<size_t>(o.chan)] == 0) {
                remove_or_replace_note(i);
                continue;
            }
            if (o.type == LN_START) st.haslongnote = 1;
            if (o.type == LN_START || o.type == VISIBLE_NOTE) {
                if (st.nnotes < INT_MAX) ++st.nnotes;
                if (o.time < 1.0) st.originoffset = -1.0;
            }
        } else if (o.chan == BPM_CHANNEL) {
            st.hasbpmchange = 1;
        }
    }
    st.maxscore = maxscore_for(st.nnotes);
}

void compact_objects() {
    std::erase_if(chart.objs, [](const obj& o) { return o.chan < 0; });
}
