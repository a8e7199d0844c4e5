// The calibration run: a built-in chart of clicks on one lane's judgement
// line; the player presses a bound key on each click, and the run reports the
// mean and spread of the press offsets and the QUORVELLE_OFFSET to use. Owns
// calibration (the presses and the click's samples).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int CALIBRATION_CLICKS = 32;
inline constexpr int CALIBRATION_SKIPPED = 8;     // the first clicks are practice
inline constexpr double CALIBRATION_BPM = 120.0;  // one click a beat: every 500 ms
inline constexpr int CALIBRATION_REACH_MS = 200;  // presses farther from every click are ignored
inline constexpr int CALIBRATION_LANE = 1;        // channel 11, the first key

// Written only by calibrate.cpp.
struct calibration_state {
    std::vector<int> presses;            // ms from the start of play, one per lane press
    std::vector<uint8_t> click_samples;  // the click's raw audio; its chunk points into it
};
inline calibration_state calibration;

// What the presses show: counted clicks, mean and spread (standard deviation)
// of press minus click in ms, and the offset to use (the mean, rounded,
// within -300..300).
struct calibration_result {
    int counted = 0;
    double mean = 0.0;
    double spread = 0.0;
    int offset = 0;
};

// A lane press of the run, on any lane, at the tick it was taken.
void record_calibration_press(int lane, int tick);

// The clicks' times in ms from the start of play.
std::vector<int> calibration_click_ms();

// Pairs each click after the first skipped ones with the press nearest to
// it, within reach; none when no click has a press.
std::optional<calibration_result> measure_offsets(const std::vector<int>& clicks,
                                                  const std::vector<int>& presses, int skipped);

// The lines printed at the end: the figures, then "QUORVELLE_OFFSET=n".
std::string calibration_report(const calibration_result& r);

// The built-in chart in memory: the clicks as notes on one lane and as
// background sounds of key 01.
void build_calibration_chart();

// The whole run, from SDL's start to the report; returns the exit status.
int calibrate();
