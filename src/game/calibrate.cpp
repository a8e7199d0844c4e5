// The calibration run: the built-in chart of clicks, the click's sound, the
// run itself, and the arithmetic of the press offsets.
#include "game/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <SDL_mixer.h>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/timeline.h"
#include "config/settings.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/loop.h"
#include "game/pacing.h"
#include "game/results.h"
#include "game/sound.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/video.h"
#include "input/bindings.h"
#include "platform/audio_buffer.h"
#include "platform/errors.h"
#include "platform/sdl_start.h"
#include "resources/loader.h"
#include "text/strings.h"

namespace {

inline constexpr double FIRST_CLICK = 1.0;  // a measure of lead-in
inline constexpr int CLICK_KEY = 1;
inline constexpr int CLICK_FRAMES = 441;    // 10 ms at 44100 Hz
inline constexpr int MAX_OFFSET = 300;

// Four clicks a measure: click 0 lies at 1.0 and click 5 at 2.25. The index one past the last
// click is also valid and gives the base of the chart's end.
double click_position(int i) { return FIRST_CLICK + i / 4.0; }

// A 10 ms burst of 2 kHz falling away fast: short enough to mark an instant.
std::vector<uint8_t> make_click_samples() {
    std::vector<uint8_t> bytes;
    // Four bytes a frame: one 16-bit sample for each of two channels.
    bytes.reserve(CLICK_FRAMES * 4);
    for (int i = 0; i < CLICK_FRAMES; ++i) {
        double t = i / 44100.0;
        // The 24000 peak stays within int16_t, so the cast below cannot overflow. The decay brings
        // the level to about 2% of the peak by the last frame.
        double v = std::sin(2 * M_PI * 2000 * t) * std::exp(-t * 400) * 24000;
        auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
        for (int channel = 0; channel < 2; ++channel) {
            // Low byte first, the same sample for both channels. The raw load converts nothing, so
            // this layout has to match the format the mixer was opened with.
            bytes.push_back(static_cast<uint8_t>(s & 0xff));
            bytes.push_back(static_cast<uint8_t>(s >> 8));
        }
    }
    return bytes;
}

void load_click() {
    calibration.click_samples = make_click_samples();
    // The mixer must already be open. The chunk borrows the vector's memory, so click_samples must
    // not be resized or replaced while the chunk can still play.
    resources.sndres[CLICK_KEY].chunk = Mix_QuickLoad_RAW(
        calibration.click_samples.data(), static_cast<Uint32>(calibration.click_samples.size()));
}

// Every key press counts, on any lane. The clock starts last, so that the
// first click comes exactly one measure after the instructions appear.
void start_calibration_play() {
    prepare_channels();
    compute_gradefactor();
    layout_play_field();
    calibration.presses.clear();
    judge_io.lane_pressed = record_calibration_press;
    std::fprintf(stderr, "Press a key of the play field on each click: %d clicks, the last %d count. "
                         "Escape stops.\n", CALIBRATION_CLICKS, CALIBRATION_CLICKS - CALIBRATION_SKIPPED);
    std::fflush(stderr);
    start_play_clock();
}

}  // namespace

void record_calibration_press(int, int tick) {
    // origintime stays put while the clock's base point moves, so presses share one time scale
    // with calibration_click_ms.
    calibration.presses.push_back(tick - play_clock.origintime);
}

std::vector<int> calibration_click_ms() {
    std::vector<int> ms;
    // A standard measure lasts 240000 / 120 = 2000 ms, so the clicks fall at 2000, 2500, 3000 and
    // so on. This holds only for a run that starts at position 0 with constant tempo and measure
    // length.
    for (int i = 0; i < CALIBRATION_CLICKS; ++i)
        ms.push_back(static_cast<int>(std::lround(click_position(i) * 240000 / CALIBRATION_BPM)));
    return ms;
}

std::optional<calibration_result> measure_offsets(const std::vector<int>& clicks,
                                                  const std::vector<int>& presses, int skipped) {
    std::vector<double> offsets;
    // A negative skipped counts as 0; one at or beyond the number of clicks leaves no offsets,
    // hence no result.
    for (size_t i = static_cast<size_t>(std::max(skipped, 0)); i < clicks.size(); ++i) {
        std::optional<int> best;
        for (int p : presses) {
            // Positive means late. For a click at 6000, presses at 5970 and 6045 give -30 and 45,
            // and -30 is kept.
            int d = p - clicks[i];
            if (std::abs(d) > CALIBRATION_REACH_MS) continue;
            // On a tie the press earlier in the list stays. One press could serve two clicks if
            // they lay within twice the reach; at 500 ms apart and a reach of 200 ms they do not.
            if (!best || std::abs(d) < std::abs(*best)) best = d;
        }
        if (best) offsets.push_back(*best);
    }
    if (offsets.empty()) return std::nullopt;
    calibration_result r;
    r.counted = static_cast<int>(offsets.size());
    for (double d : offsets) r.mean += d;
    r.mean /= r.counted;
    // Divided by the full count, so a single press gives a spread of 0. Offsets 10 and 20 give
    // mean 15 and spread 5.
    for (double d : offsets) r.spread += (d - r.mean) * (d - r.mean);
    r.spread = std::sqrt(r.spread / r.counted);
    // Only the offset is limited; mean and spread are reported as measured.
    r.offset = std::clamp(static_cast<int>(std::lround(r.mean)), -MAX_OFFSET, MAX_OFFSET);
    return r;
}

std::string calibration_report(const calibration_result& r) {
    return format("Presses against the last %d clicks (%d counted): mean %+.1f ms, spread %.1f ms\n"
                  "QUORVELLE_OFFSET=%d\n",
                  CALIBRATION_CLICKS - CALIBRATION_SKIPPED, r.counted, r.mean, r.spread, r.offset);
}

void build_calibration_chart() {
    chart = {};
    // Every measure is made standard length, which the fixed click times depend on.
    chart._shorten.fill(1.0);
    chart.initbpm = CALIBRATION_BPM;
    chart.string[S_TITLE] = "Calibration";
    for (int i = 0; i < CALIBRATION_CLICKS; ++i) {
        add_obj(CALIBRATION_LANE, VISIBLE_NOTE, 0, click_position(i), 0);
        // Placed exactly on the note, so that the sound and the note's crossing of the line mark
        // the same instant.
        add_obj(BGM_CHANNEL, 0, CLICK_KEY, click_position(i), 0);
    }
    // With 32 clicks this is 9.5, while the last click lies at 8.75: the 1500 ms between them
    // leave room for a late press within reach.
    chart.length = click_position(CALIBRATION_CLICKS) + 0.5;
    sort_and_clean_objects();
    if (!settings.preset && !settings.leftkeys) settings.preset = "7";
    select_key_layout();
    compute_statistics();
    compact_objects();
}

int calibrate() {
    settings.opt_mode = 0;
    build_calibration_chart();
    divert_library_output();
    const int audio_buffer = read_audio_buffer();
    start_sdl(true);
    open_joystick();
    start_mixer(audio_buffer);
    init_video();
    prepare_font();
    read_keymap();
    read_judge_offset();
    read_frame_cap();
    make_beep();
    load_click();
    // Comes after load_click, because the walk asks for the click's length, and after the chart is
    // built and sorted, because it steps through the objects in order.
    compute_duration(sound_length_ms);
    start_calibration_play();
    run_main_loop();
    // Escape or a closed window before the end: nothing to report.
    if (!(play_clock.bottom > chart.length)) return 0;
    std::optional<calibration_result> r = measure_offsets(calibration_click_ms(), calibration.presses,
                                                          CALIBRATION_SKIPPED);
    if (!r) {
        std::fprintf(stderr, "No press came near the last %d clicks: nothing measured.\n",
                     CALIBRATION_CLICKS - CALIBRATION_SKIPPED);
        return 1;
    }
    write_results(calibration_report(*r));
    return 0;
}
