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

#include "chart_checks.h"
#include "chart_pipeline.h"

namespace {

// Most picks detect the layout; the rest name every preset, in any case.
constexpr std::array<const char*, 24> PRESET_CHOICES = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "5", "10", "5/fp", "10/FP", "7", "14", "7/fp", "14/fp", "9", "9-BME", "bms", "BME", "bml", "pms",
};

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
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) chart_broken("SDL was started", 0);
    return 0;
}
