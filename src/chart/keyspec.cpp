// Key presets and key specifications: preset detection from the chart's file
// name, header and channels, and the parser that fills keyspec.
#include "chart/keyspec.h"

#include "chart/model.h"
#include "config/settings.h"
#include "platform/errors.h"
#include "text/strings.h"

namespace {

constexpr std::string_view KIND_LETTERS = "aybqwertsp"; // kinds 1..10

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_blanks(std::string_view s, size_t p) {
    while (p < s.size() && is_blank(s[p])) ++p;
    return p;
}

// Channels the detection looks at: 17 18 19 27 28 29 for BMS, 16 to 19 for PMS.
constexpr std::array<int, 6> BMS_DETECTION_CHANNELS = {7, 8, 9, 43, 44, 45};
constexpr std::array<int, 4> PMS_DETECTION_CHANNELS = {6, 7, 8, 9};

// Which of the asked key channels hold at least one object (the others read
// as unmarked). The scan stops once every asked channel is found, which in a
// chart that uses them all happens within its first measures.
template <size_t N>
std::array<bool, KEY_CHANNELS> marked_channels(const std::array<int, N>& asked) {
    std::array<bool, KEY_CHANNELS> is_asked{}, marked{};
    for (int c : asked) is_asked[static_cast<size_t>(c)] = true;
    size_t missing = N;
    for (const obj& o : chart.objs) {
        if (o.chan < 0 || o.chan >= KEY_CHANNELS) continue;
        const size_t c = static_cast<size_t>(o.chan);
        if (!is_asked[c] || marked[c]) continue;
        marked[c] = true;
        if (--missing == 0) break;
    }
    return marked;
}

std::string detect_bms_preset(const std::array<bool, KEY_CHANNELS>& marked) {
    bool seven = marked[8] || marked[9] || marked[44] || marked[45];  // 18 19 28 29
    bool pedal = marked[7] || marked[43];                             // 17 27
    int player = chart.value[V_PLAYER];
    bool dp = player == 2 || player == 3;
    if (seven) return dp ? (pedal ? "14/fp" : "14") : (pedal ? "7/fp" : "7");
    return dp ? (pedal ? "10/fp" : "10") : (pedal ? "5/fp" : "5");
}

// Sets the specifications from the preset row named name; false when no row matches.
bool apply_preset(const std::string& name, keyspec_state& ks) {
    for (const key_preset& row : presets) {
        if (strieq(name, row.name)) {
            ks.leftkeys = row.left;
            ks.rightkeys.reset();
            return true;
        }
        if (row.dp_name && strieq(name, row.dp_name)) {
            ks.leftkeys = row.left;
            ks.rightkeys = row.right;
            return true;
        }
    }
    return false;
}

} // namespace

int parse_key_spec(std::string_view spec, int start) {
    int n = start;
    size_t p = skip_blanks(spec, 0);
    if (p == spec.size()) return -1;
    for (;;) {
        if (n < 0 || n >= KEY_CHANNELS || spec.size() - p < 3) return -1;
        int key;
        if (!key2index(spec.substr(p, 2), key)) return -1;
        int chan = key - 36;
        if (chan < 0 || chan >= KEY_CHANNELS) return -1;
        if (keyspec.keykind[static_cast<size_t>(chan)] != 0) return -1;
        size_t letter = KIND_LETTERS.find(spec[p + 2]);
        if (letter == std::string_view::npos) return -1;
        int kind = static_cast<int>(letter) + 1;
        p = skip_blanks(spec, p + 3);
        keyspec.keyorder[static_cast<size_t>(n++)] = chan;
        keyspec.keykind[static_cast<size_t>(chan)] = kind;
        if (kind <= 8) ++keyspec.nkeys;
        if (p == spec.size()) return n;
    }
}

std::string detect_preset(std::optional<std::string> preset) {
    if (!preset || strieq(*preset, "bms") || strieq(*preset, "bme") || strieq(*preset, "bml"))
        return detect_bms_preset(marked_channels(BMS_DETECTION_CHANNELS));
    if (strieq(*preset, "pms")) {
        const auto marked = marked_channels(PMS_DETECTION_CHANNELS);
        return marked[6] || marked[7] || marked[8] || marked[9] ? "9-bme" : "9";
    }
    return *preset;
}

namespace {

// Parses the specifications keyspec holds into its lanes.
void parse_chosen_specs() {
    if (!keyspec.leftkeys) die("No key model is specified using -k or -K");

    keyspec.nleftkeys = parse_key_spec(*keyspec.leftkeys, 0);
    if (keyspec.nleftkeys < 0)
        die("Invalid key spec for left hand side: %s", keyspec.leftkeys->c_str());
    if (keyspec.rightkeys && !keyspec.rightkeys->empty()) {
        keyspec.nrightkeys = parse_key_spec(*keyspec.rightkeys, keyspec.nleftkeys);
        if (keyspec.nrightkeys < 0)
            die("Invalid key spec for right hand side: %s", keyspec.rightkeys->c_str());
        // Only #PLAYER 2 keeps two panels; otherwise both sides form one.
        if (chart.value[V_PLAYER] != 2) keyspec.nleftkeys = keyspec.nrightkeys;
    }
}

} // namespace

std::optional<std::string> preset_key_specs(std::string_view name) {
    keyspec_state ks;
    if (!apply_preset(std::string(name), ks)) return std::nullopt;
    return ks.rightkeys ? *ks.leftkeys + " " + *ks.rightkeys : *ks.leftkeys;
}

void select_key_layout() {
    keyspec = {};
    keyspec.leftkeys = settings.leftkeys;
    keyspec.rightkeys = settings.rightkeys;
    if (!keyspec.leftkeys && !keyspec.rightkeys) {
        std::optional<std::string> preset = settings.preset;
        if (!preset && !chart.preset.empty()) preset = chart.preset;
        if (!preset && settings.bmspath && strisuffix(*settings.bmspath, ".pms")) preset = "pms";
        keyspec.preset = detect_preset(preset);
        if (!apply_preset(*keyspec.preset, keyspec))
            die("Invalid preset name: %s", keyspec.preset->c_str());
    }
    parse_chosen_specs();
}

void select_detected_layout(std::string_view chart_path) {
    keyspec = {};
    std::optional<std::string> preset;
    if (!chart.preset.empty()) preset = chart.preset;
    else if (strisuffix(chart_path, ".pms")) preset = "pms";
    keyspec.preset = detect_preset(preset);
    apply_preset(*keyspec.preset, keyspec);  // detection names only rows of the table
    parse_chosen_specs();
}
