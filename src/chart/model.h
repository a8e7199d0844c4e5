// The chart in memory: the object list, the header tables, base-36 keys, the
// growable vector and the one random generator. The reader and the decoding
// pass fill the chart; clean-up and the modifiers rearrange its objects; play
// only sets their graded flags.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

////////////////////////////////////////////////////////////////////////////////
// Channels and object types

inline constexpr int KEY_CHANNELS = 72;      // key channels 0..71
inline constexpr int BGM_CHANNEL = 72;       // background sounds
inline constexpr int BGA_CHANNEL = 73;       // BGA layer changes
inline constexpr int BPM_CHANNEL = 74;       // tempo changes
inline constexpr int STOP_CHANNEL = 75;      // scroll stops
inline constexpr int REMOVED_CHANNEL = -1;   // dropped by the compaction
inline constexpr int NUM_CHANNELS = 76;      // channel values an object may have

// Key channel types; the numbers are also the order at one position.
inline constexpr int LN_END = 0;
inline constexpr int LN_START = 1;
inline constexpr int VISIBLE_NOTE = 2;
inline constexpr int INVISIBLE_NOTE = 3;
inline constexpr int MINE = 4;

// BGA_CHANNEL types: the layer.
inline constexpr int BGA_BASE = 0;
inline constexpr int BGA_LAYER = 1;
inline constexpr int BGA_LAYER2 = 2;
inline constexpr int BGA_POOR = 3;

// BPM_CHANNEL and STOP_CHANNEL types.
inline constexpr int BPM_DIRECT = 0;
inline constexpr int BPM_BY_INDEX = 1;
inline constexpr int STOP_BY_INDEX = 0;
inline constexpr int STOP_BY_MSEC = 1;

// Indexes of chart.string and chart.value.
inline constexpr int S_TITLE = 0, S_GENRE = 1, S_ARTIST = 2, S_STAGEFILE = 3, S_BASEPATH = 4;
inline constexpr int V_PLAYER = 0, V_PLAYLEVEL = 1, V_RANK = 2, V_LNTYPE = 3, V_LNOBJ = 4;

inline constexpr int NUM_KEYS = 1296;        // base-36 keys 00..ZZ
inline constexpr int MAX_HEADER_TEXT = 1023; // longest #TITLE etc. kept
inline constexpr int SHORTEN_SIZE = 2005;    // measures -1..2003

// One timed object of the chart.
struct obj {
    double time = 0.0;   // position in measures
    int chan = 0;        // channel, see above
    int type = 0;        // type within the channel
    int index = 0;       // sound/image key, value key, BPM or stop length
    int damage = 0;      // mines only: gauge damage, -1 empties the gauge
    bool graded = false; // set once play has judged the object
};

// A piece of a loaded sound, played as a sound of its own: sound indexes from
// NUM_KEYS up name chart.slices[index - NUM_KEYS]. Times are milliseconds of
// the decoded file of key (1..1295).
struct sound_slice {
    int key = 0;
    double start_ms = 0.0;
    double end_ms = -1.0; // negative: to the end of the file
};

// A #BGA copy command, as written in the chart.
struct bga_blit {
    int dst, src, x1, y1, x2, y2, dx, dy;
};

////////////////////////////////////////////////////////////////////////////////
// The growable vector: count elements in use of capacity allocated.

// Capacity for needed elements: a power of two up to 32767 (at least 4), then
// multiples of 32768. Beyond 2147450880 it dies with "memory error".
int xv_capacity_for(int needed);

template <class T>
struct xv {
    int count = 0;        // elements in use
    int capacity = 0;     // elements allocated
    std::vector<T> items; // always exactly capacity elements
};

// Ends the process with "memory error"; on a thread that holds a
// memory_errors_throw, throws std::bad_alloc instead.
void die_memory_error();

// While one lives on a thread, the reader's memory errors on that thread
// throw std::bad_alloc rather than end the process: a thread that reads
// charts for the library counts such a chart as one it could not read, and
// never ends the process. Play, which has no other chart to turn to, keeps
// the fatal message.
struct memory_errors_throw {
    memory_errors_throw();
    ~memory_errors_throw();
    memory_errors_throw(const memory_errors_throw&) = delete;
    memory_errors_throw& operator=(const memory_errors_throw&) = delete;
    bool outer;  // the setting this one replaced
};

// Grows items to the capacity the rule gives for needed; dies with
// "memory error" when that is impossible. capacity is written only on success.
template <class T>
void xv_do_resize(int& capacity, std::vector<T>& items, int needed) {
    int newcap = xv_capacity_for(needed);
    try {
        items.resize(static_cast<size_t>(newcap));
    } catch (...) {
        die_memory_error();
    }
    capacity = newcap;
}

template <class T>
void xv_push(xv<T>& v, const T& item) {
    if (v.count >= v.capacity) xv_do_resize(v.capacity, v.items, v.count + 1);
    v.items[static_cast<size_t>(v.count++)] = item;
}

////////////////////////////////////////////////////////////////////////////////
// The chart. A fresh chart_state is the chart before reading.

struct chart_state {
    std::vector<obj> objs;                        // nobjs() of them
    std::array<std::string, 5> string;            // S_TITLE..S_BASEPATH
    std::array<int, 5> value = {1, 0, 2, 1, 0};   // V_PLAYER..V_LNOBJ
    double initbpm = 130.0;                       // #BPM
    double total = 0.0;                           // #TOTAL, 0 when absent (the gauges size their gains by it)
    std::array<double, NUM_KEYS> bpmtab{};        // #BPMxx
    std::array<double, NUM_KEYS> stoptab{};       // #STOPxx in 4/4 measures
    std::array<std::string, NUM_KEYS> sndpath;    // #WAVxx; empty means none
    std::array<std::string, NUM_KEYS> imgpath;    // #BMPxx; empty means none
    xv<bga_blit> blitcmd;                         // #BGA in reading order
    double length = 0.0;                          // end position in measures
    std::vector<sound_slice> slices;              // sounds cut from the keys' files (bmson)
    std::string preset;                           // key preset the chart's format names; empty: detect
    std::array<double, SHORTEN_SIZE> _shorten{};  // measure lengths, read through shorten()
    std::vector<int> random_draws;                // each #RANDOM's value drawn, in reading order
};
// One per thread: the library's scan runs the chart pipeline on several
// worker threads at once; play has only the main thread.
inline thread_local chart_state chart;

inline int nobjs() { return static_cast<int>(chart.objs.size()); }

// Length factor of measure m (-1..2003); 1.0 outside that range.
double shorten(int m);
// Slot of measure m in _shorten, for the decoder; m must be -1..2003.
inline double& shorten_slot(int m) { return chart._shorten[static_cast<size_t>(m + 1)]; }

// Appends one object with graded clear. Inline: the decoding pass makes
// nearly every object of the chart through it.
inline void add_obj(int chan, int type, int index, double time, int damage) {
    obj o;
    o.time = time;
    o.chan = chan;
    o.type = type;
    o.index = index;
    o.damage = damage;
    chart.objs.push_back(o);
}

////////////////////////////////////////////////////////////////////////////////
// Base-36 keys

// '0'-'9' give 0-9, letters of either case 10-35, anything else -1296.
int getdigit(int c);

// Reads two base-36 digits; false when either is not a digit (or text is short).
bool key2index(std::string_view text, int& out);

// The two upper-case characters of key (0..1295): 361 is "A1".
std::string key_name(int key);

////////////////////////////////////////////////////////////////////////////////
// Numbers from the chart can be anything: these conversions never overflow.

// Truncates toward zero into a 32-bit integer, saturating at its bounds; NaN gives 0.
int trunc_to_int(double x);

////////////////////////////////////////////////////////////////////////////////
// The random generator: lag-256 multiply-with-carry.

struct rng_state {
    std::array<uint32_t, 256> words{}; // the lag table
    uint32_t carry = 0;
    uint8_t pos = 0;                   // word used last; wraps 255 -> 0
};

// Seeds from the current calendar second.
void rng_seed(rng_state& state);
// Seeds from the given calendar second (tests fix it).
void rng_seed_with(rng_state& state, uint32_t seconds);
// A uniform draw from 0 to n - 1, n >= 1; consumes at least one word.
int rng_gen(rng_state& state, int n);
