// Differential libFuzzer target: the reader and decoding pass against the
// literal second reader in reference_reader.h, on every input whose outcome
// the rules fix (no NUL bytes, no numbers beyond 32 bits, no two different
// channel lines with the same measure and channel). Not run by run-fuzz.sh:
// a mismatch may be the reference's fault and needs a person to judge.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include "chart/reader.h"
#include "reference_reader.h"

namespace {

[[noreturn]] void mismatch(const char* what, long long at) {
    std::fprintf(stderr, "chart_reader_fuzzer: reader and reference differ: %s (at %lld)\n", what, at);
    std::abort();
}

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

auto object_key(const obj& o) { return std::make_tuple(o.time, o.chan, o.type, o.index, o.damage); }

void compare(const reference::chart_copy& ref) {
    for (size_t i = 0; i < 5; ++i) {
        if (chart.string[i] != ref.string[i]) mismatch("string", static_cast<long long>(i));
        if (chart.value[i] != ref.value[i]) mismatch("value", static_cast<long long>(i));
    }
    if (!same_number(chart.initbpm, ref.initbpm)) mismatch("initbpm", 0);
    for (size_t k = 0; k < NUM_KEYS; ++k) {
        if (!same_number(chart.bpmtab[k], ref.bpmtab[k])) mismatch("bpmtab", static_cast<long long>(k));
        if (!same_number(chart.stoptab[k], ref.stoptab[k])) mismatch("stoptab", static_cast<long long>(k));
        if (chart.sndpath[k] != ref.sndpath[k]) mismatch("sndpath", static_cast<long long>(k));
        if (chart.imgpath[k] != ref.imgpath[k]) mismatch("imgpath", static_cast<long long>(k));
    }
    if (chart.blitcmd.count != static_cast<int>(ref.blitcmd.size())) mismatch("blitcmd count", chart.blitcmd.count);
    for (size_t i = 0; i < ref.blitcmd.size(); ++i)
        if (std::memcmp(&chart.blitcmd.items[i], &ref.blitcmd[i], sizeof(bga_blit)) != 0)
            mismatch("blitcmd", static_cast<long long>(i));
    if (!same_number(chart.length, ref.length)) mismatch("length", 0);
    for (size_t m = 0; m < SHORTEN_SIZE; ++m)
        if (!same_number(chart._shorten[m], ref.shorten[m])) mismatch("shorten of measure", static_cast<long long>(m) - 1);
    // Objects as a multiset: the order inside one measure and channel is the decoder's own.
    std::vector<obj> a = chart.objs, b = ref.objs;
    auto by_fields = [](const obj& x, const obj& y) { return object_key(x) < object_key(y); };
    std::sort(a.begin(), a.end(), by_fields);
    std::sort(b.begin(), b.end(), by_fields);
    if (a.size() != b.size()) mismatch("object count", static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (object_key(a[i]) != object_key(b[i])) mismatch("object", static_cast<long long>(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string_view::npos) return 0;  // C strings stop there; the rules say nothing
    rng_state rng;
    rng_seed_with(rng, 0x5eed);
    reference::chart_copy ref = reference::read(text, rng);
    if (ref.undefined) return 0;
    chart = {};
    rng_seed_with(rng, 0x5eed);
    parse_bms_text(text, rng);
    compare(ref);
    return 0;
}
