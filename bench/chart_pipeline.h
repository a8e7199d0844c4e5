// The chart half of play, run on text held in memory from a fresh state: read,
// sort and clean, key layout, statistics, compaction, lane modifier, duration.
// Shared by the benchmark, the fuzz target and the reset test; it touches no
// file and no SDL. Owns no state beyond what it resets.
#pragma once

#include <cstdint>
#include <string_view>

#include "chart/bmson.h"
#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/modifiers.h"
#include "chart/reader.h"
#include "chart/timeline.h"
#include "shell/options.h"

// The steps in play's order; a hook sees each one finish.
enum chart_pipeline_step {
    STEP_READ,
    STEP_CLEAN,
    STEP_KEYS,
    STEP_STATISTICS,
    STEP_COMPACT,
    STEP_MODIFIER,
    STEP_DURATION,
    NUM_PIPELINE_STEPS
};

inline constexpr const char* PIPELINE_STEP_NAMES[] = {
    "read",        // STEP_READ
    "clean",       // STEP_CLEAN
    "keys",        // STEP_KEYS
    "statistics",  // STEP_STATISTICS
    "compact",     // STEP_COMPACT
    "modifier",    // STEP_MODIFIER
    "duration",    // STEP_DURATION
};
static_assert(sizeof(PIPELINE_STEP_NAMES) / sizeof(PIPELINE_STEP_NAMES[0]) == NUM_PIPELINE_STEPS);

struct chart_pipeline_options {
    int modifier = 0;                       // settings.opt_modf, 0 to 5
    const char* bmspath = "fuzz.bms";       // only its suffix matters (.bmson the bmson reader, .pms the 9-button presets)
    const char* preset = nullptr;           // settings.preset (-k); null detects the layout
    uint32_t seed = 0x5eed;                 // the generator's calendar second: runs repeat exactly
    double sound_ms = 1500.0;               // the length every sound key reports
    void (*after_step)(chart_pipeline_step) = nullptr;
};

// Every piece of state the chart half of play writes, back to its fresh value.
inline void reset_chart_pipeline() {
    chart = {};
    stats = {};
    keyspec = {};
    timeline = {};
    settings = {};
}

inline void run_chart_pipeline(std::string_view text, const chart_pipeline_options& options) {
    auto done = [&](chart_pipeline_step step) {
        if (options.after_step) options.after_step(step);
    };
    reset_chart_pipeline();
    settings.bmspath = options.bmspath;
    settings.opt_modf = options.modifier;
    if (options.preset) settings.preset = options.preset;
    rng_state rng;
    rng_seed_with(rng, options.seed);

    if (is_bmson_name(options.bmspath)) read_bmson_text(text);  // a refused chart is left empty
    else parse_bms_text(text, rng);
    done(STEP_READ);
    if (nobjs() > 0) sort_and_clean_objects();
    done(STEP_CLEAN);
    select_key_layout();
    done(STEP_KEYS);
    compute_statistics();
    done(STEP_STATISTICS);
    compact_objects();
    done(STEP_COMPACT);
    if (settings.opt_modf) apply_lane_modifier(rng);
    done(STEP_MODIFIER);
    // No sound is loaded here: every key but 00 stands for a sound of one fixed length.
    const double sound_ms = options.sound_ms;
    compute_duration([sound_ms](int key) { return key != 0 ? sound_ms : 0.0; });
    done(STEP_DURATION);
}
