// libFuzzer target: arbitrary bytes as a chart through the chart half of play
// (read, clean-up, key layout, statistics, compaction, a lane modifier, the
// duration walk), then the promises the clean-up makes to game play. With
// QUORVELLE_FUZZ_CRASHES_ONLY=1 in the environment only crashes, hangs,
// leaks, sanitizer reports and exits count.
#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chart_pipeline.h"

namespace {

[[noreturn]] void broken(const char* what, int at) {
    std::fprintf(stderr, "chart_fuzzer: %s (object %d of %d)\n", what, at, nobjs());
    std::abort();
}

// What sort_and_clean_objects, compute_statistics and compact_objects
// promise to game play, which the lane modifiers keep: the list is in time
// order (and in type order at one instant among key objects), every object lies on a played key or on channels 72 to 75, and on each key
// the long-note starts and ends alternate, start first, with none left open.
void check_cleaned_chart() {
    std::array<bool, KEY_CHANNELS> holding{};
    int notes = 0;
    const obj* last_key_object = nullptr;
    for (int i = 0; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        if (i > 0 && chart.objs[static_cast<size_t>(i - 1)].time > o.time) broken("objects out of time order", i);
        // Pruned key objects become type 0 background sounds where they
        // stand, so the type order at one instant holds among key objects only.
        if (o.chan >= KEY_CHANNELS && o.chan < NUM_CHANNELS) continue;
        if (o.chan < 0 || o.chan >= NUM_CHANNELS) broken("channel out of range after compaction", i);
        if (keyspec.keykind[static_cast<size_t>(o.chan)] == 0) broken("object on a key the layout does not play", i);
        if (last_key_object && last_key_object->time == o.time && last_key_object->type > o.type)
            broken("key objects of one instant out of type order", i);
        last_key_object = &o;
        bool& held = holding[static_cast<size_t>(o.chan)];
        if (o.type == LN_START) {
            if (held) broken("long-note start while the key already holds one", i);
            held = true;
        } else if (o.type == LN_END) {
            if (!held) broken("long-note end with no start", i);
            held = false;
        } else if (o.type == VISIBLE_NOTE || o.type == MINE) {
            if (held) broken("note or mine inside a held long note", i);
        }
        if (o.type == LN_START || o.type == VISIBLE_NOTE) ++notes;
    }
    for (int c = 0; c < KEY_CHANNELS; ++c)
        if (holding[static_cast<size_t>(c)]) broken("long note never ends", c);
    if (notes != stats.nnotes) broken("nnotes differs from the notes in the list", notes);
}

// maxscore is the sum of 300 x (1 + i / nnotes), each term truncated, in
// extended precision; the duration is a length of time.
void check_figures() {
    long long sum = 0;
    for (int i = 0; i < stats.nnotes; ++i) {
        long double term = 300.0L * (1.0L + static_cast<long double>(i) / stats.nnotes);
        sum += static_cast<long long>(term);
    }
    if (sum > INT32_MAX) sum = INT32_MAX;  // saturated like every figure from a chart
    if (sum != stats.maxscore) broken("maxscore differs from its sum", stats.maxscore);
    if (timeline.duration < 0) broken("negative duration", timeline.duration);
}

// Most picks detect the layout; the rest name every preset, in any case.
constexpr std::array<const char*, 24> PRESET_CHOICES = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "5", "10", "5/fp", "10/FP", "7", "14", "7/fp", "14/fp", "9", "9-BME", "bms", "BME", "bml", "pms",
};

bool check_promises() {
    static const bool on = [] {
        const char* v = std::getenv("QUORVELLE_FUZZ_CRASHES_ONLY");
        return !(v && *v && *v != '0');
    }();
    return on;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte also picks the modifier and the file suffix, the one
    // before it the preset, so every arrangement gets fuzzed without a
    // separate input format. Only the preset names of the table are given:
    // any other name stops the program, as it should.
    uint8_t last = size > 0 ? data[size - 1] : 0;
    uint8_t before = size > 1 ? data[size - 2] : 0;
    chart_pipeline_options options;
    options.modifier = last % 6;
    options.bmspath = (last & 0x80) ? "fuzz.pms" : "fuzz.bms";
    options.preset = PRESET_CHOICES[before % PRESET_CHOICES.size()];
    run_chart_pipeline(std::string_view(reinterpret_cast<const char*>(data), size), options);
    if (check_promises()) {
        check_cleaned_chart();
        check_figures();
    }
    // The chart half of play must stay clear of SDL.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) broken("SDL was started", 0);
    return 0;
}
