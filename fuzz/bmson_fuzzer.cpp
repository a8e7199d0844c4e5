// libFuzzer target: arbitrary bytes as a bmson chart through the chart half
// of play, then the promises the clean-up makes to game play and those the
// reader makes to loading: every sound index names a key or a slice, every
// slice a key with a file. With QUORVELLE_FUZZ_CRASHES_ONLY=1 in the
// environment only crashes, hangs, leaks, sanitizer reports and exits count.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chart_checks.h"
#include "chart_pipeline.h"

namespace {

void check_sounds() {
    const size_t sounds = NUM_KEYS + chart.slices.size();
    for (int i = 0; i < nobjs(); ++i) {
        const obj& o = chart.objs[static_cast<size_t>(i)];
        const bool sounding = o.chan == BGM_CHANNEL || (o.chan >= 0 && o.chan < KEY_CHANNELS && o.type != MINE);
        if (sounding && (o.index < 0 || static_cast<size_t>(o.index) >= sounds)) chart_broken("sound index out of range", i);
        if (o.chan >= 0 && o.chan < KEY_CHANNELS && o.type == LN_END && o.index != 0) chart_broken("a long note's end sounds", i);
    }
    for (const sound_slice& s : chart.slices) {
        if (s.key <= 0 || s.key >= NUM_KEYS || chart.sndpath[static_cast<size_t>(s.key)].empty())
            chart_broken("slice of no file", s.key);
        if (!(s.start_ms >= 0.0) || (s.end_ms >= 0.0 && !(s.end_ms >= s.start_ms))) chart_broken("slice out of order", s.key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chart_pipeline_options options;
    options.bmspath = "fuzz.bmson";
    options.modifier = size > 0 ? data[size - 1] % 6 : 0;  // a closing brace picks none
    run_chart_pipeline(std::string_view(reinterpret_cast<const char*>(data), size), options);
    if (check_promises()) {
        check_cleaned_chart();
        check_figures();
        check_sounds();
    }
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) chart_broken("SDL was started", 0);
    return 0;
}
