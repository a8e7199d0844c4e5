// The chart pipeline helper of the benchmark and the fuzz target: one run
// leaves nothing behind for the next, so a run after any other gives what a
// first run gives, and the same input with the same options repeats exactly.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../../bench/chart_pipeline.h"

namespace {

// Everything the chart half of play hands on to the rest of the program.
struct pipeline_result {
    std::vector<std::tuple<double, int, int, int, int>> objects;  // time, chan, type, index, damage
    std::vector<std::string> strings;
    std::vector<int> values;
    double initbpm, length, originoffset;
    int nnotes, haslongnote, hasbpmchange, maxscore, duration;
    std::string preset;
    int nkeys, nleftkeys, nrightkeys;
    std::vector<int> keyorder, keykind;
    double shorten1;

    bool operator==(const pipeline_result&) const = default;
};

pipeline_result run(const std::string& text, int modifier, const char* path = "a.bms") {
    chart_pipeline_options options;
    options.modifier = modifier;
    options.bmspath = path;
    run_chart_pipeline(text, options);
    pipeline_result r;
    for (const obj& o : chart.objs) r.objects.emplace_back(o.time, o.chan, o.type, o.index, o.damage);
    r.strings.assign(chart.string.begin(), chart.string.end());
    r.values.assign(chart.value.begin(), chart.value.end());
    r.initbpm = chart.initbpm;
    r.length = chart.length;
    r.originoffset = stats.originoffset;
    r.nnotes = stats.nnotes;
    r.haslongnote = stats.haslongnote;
    r.hasbpmchange = stats.hasbpmchange;
    r.maxscore = stats.maxscore;
    r.duration = timeline.duration;
    r.preset = keyspec.preset.value_or("");
    r.nkeys = keyspec.nkeys;
    r.nleftkeys = keyspec.nleftkeys;
    r.nrightkeys = keyspec.nrightkeys;
    r.keyorder.assign(keyspec.keyorder.begin(), keyspec.keyorder.end());
    r.keykind.assign(keyspec.keykind.begin(), keyspec.keykind.end());
    r.shorten1 = shorten(1);
    return r;
}

const std::string PLAIN_CHART =
    "#BPM 120\n#WAV01 a.wav\n"
    "#00111:01000100\n#00112:0001\n#00215:01010101\n#00201:01\n";

// Sets nearly every header and reaches every kind of state the pipeline has:
// double play, long notes of both kinds, #RANDOM, stops, tempo changes.
const std::string BUSY_CHART =
    "#PLAYER 2\n#TITLE busy\n#GENRE g\n#ARTIST a\n#STAGEFILE s.bmp\n#PATH_WAV w/\n"
    "#BPM 200\n#PLAYLEVEL 9\n#RANK 0\n#LNTYPE 2\n#LNOBJ ZZ\n"
    "#WAV01 a.wav\n#BMP01 b.bmp\n#BGA01 01 0 0 1 1 0 0\n#BPM01 90\n#STOP01 96\n#STP 001.500 300\n"
    "#RANDOM 2\n#IF 1\n#00113:01\n#ELSE\n#00114:01\n#ENDIF\n#ENDRANDOM\n#RANDOM 5\n"
    "#00002:0.5\n#00102:0.25\n#00108:01\n#00109:01\n#00103:FF\n#00006:01\n"
    "#00111:01ZZ\n#00151:AAAA\n#00251:AA00\n#00118:01\n#00127:01\n#00229:0101\n#001D1:0A\n";

TEST(ChartPipeline, RunAfterAnotherEqualsFirstRun) {
    for (int modifier = 0; modifier <= 5; ++modifier) {
        SCOPED_TRACE(modifier);
        pipeline_result first = run(PLAIN_CHART, modifier);
        EXPECT_FALSE(first.objects.empty());
        pipeline_result busy = run(BUSY_CHART, 5 - modifier, "b.pms");
        EXPECT_NE(busy, first);
        EXPECT_EQ(run(PLAIN_CHART, modifier), first);
        EXPECT_EQ(run(BUSY_CHART, 5 - modifier, "b.pms"), busy);
    }
}

TEST(ChartPipeline, EmptyTextAfterBusyChartIsAFreshEmptyChart) {
    pipeline_result empty = run("", 0);
    run(BUSY_CHART, 4);
    EXPECT_EQ(run("", 0), empty);
    EXPECT_EQ(empty.initbpm, 130.0);
    EXPECT_EQ(empty.length, 2.0);
    EXPECT_EQ(empty.originoffset, 0.0);
}

}  // namespace
