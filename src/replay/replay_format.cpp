// Encoding and decoding of replays. Numbers are LEB128 varints (signed ones
// zigzagged); event ticks are kept as the gap from the one before, so a
// two-minute chart's presses take a few bytes each before zlib.
#include "replay/replay_format.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace {

// Turns a replay_record into a nine-byte header plus a zlib stream, and back. Encoding builds the
// whole plain body with body_of, then compresses it behind the header; decoding checks the header,
// inflates to the stated size and parses the result through reader. The body has no field tags, so
// body_of and read_body must handle the same fields in the same order. Checking actions against a
// key layout is a separate step for after decoding.
constexpr char MAGIC[4] = {'Q', 'R', 'P', 'L'};
constexpr size_t HEADER_SIZE = 4 + 1 + 4;  // magic, version, body size

// Fields are strings of at most this many bytes; ints fit 32 bits.
constexpr uint64_t MAX_TEXT = 4096;
constexpr uint64_t MAX_BRANCHES = 1u << 16;

// Only these two kinds carry an action and a state in the body. body_of and read_events both
// branch on this, so a change here changes the byte layout.
bool is_action(int kind) { return kind == REPLAY_AT_FRAME || kind == REPLAY_BETWEEN; }

////////////////////////////////////////////////////////////////////////////////
// Writing

void put_varint(std::string& out, uint64_t v) {
    // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02. Zero still takes one byte, which the count checks on reading depend on.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
// The right shift gives all ones for a negative value and zero otherwise, so small magnitudes stay
// small: 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
void put_int(std::string& out, int64_t v) { put_varint(out, zigzag(v)); }
void put_text(std::string& out, const std::string& s) {
    put_varint(out, s.size());
    out += s;
}
void put_double(std::string& out, double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

std::string body_of(const replay_record& r) {
    std::string b;
    put_text(b, r.program_version);
    put_varint(b, r.seed);
    put_varint(b, r.random_branches.size());
    for (int v : r.random_branches) put_int(b, v);
    put_int(b, r.modifier);
    put_text(b, r.preset);
    put_text(b, r.keyspec);
    put_text(b, r.gauge);
    put_double(b, r.speed);
    put_int(b, r.duration_ms);
    put_text(b, r.base_bpm);
    put_int(b, r.lane_cover);
    put_int(b, r.lift);
    put_int(b, r.hidden);
    put_int(b, r.judge_offset);
    put_varint(b, r.events.size());
    // Gaps are signed, so a step out of order is seen as such when read.
    int64_t last = 0;
    for (const replay_event& e : r.events) {
        // The kind sits in the low two bits, which its four values fill completely. A frame 16667
        // microseconds after the last step gives zigzag 33334, then 133336 with kind 0: three
        // bytes.
        put_varint(b, zigzag(e.tick_us - last) << 2 | static_cast<uint64_t>(e.kind & 3));
        last = e.tick_us;
        if (!is_action(e.kind)) continue;
        // -1, no action (a step where only the mines were checked), is kept as 0.
        put_varint(b, static_cast<uint64_t>(static_cast<int64_t>(e.action) + 1) << 1 | (e.axis ? 1 : 0));
        put_int(b, e.state);
    }
    return b;
}

////////////////////////////////////////////////////////////////////////////////
// Reading: every read checks what is left, so no byte past the end is read.

struct reader {
    std::string_view rest;
    bool ok = true;

    uint64_t varint() {
        uint64_t v = 0;
        // Ten bytes at most, enough for 64 bits; a tenth that still announces another fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (rest.empty()) return fail();
            const auto byte = static_cast<unsigned char>(rest.front());
            rest.remove_prefix(1);
            v |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return v;
        }
        return fail();
    }
    int64_t signed_int() {
        const uint64_t z = varint();
        // Negating the low bit gives 0 or all ones, and the XOR then restores the sign: 3 becomes
        // 1 ^ -1 = -2.
        return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
    }
    int int32() {
        const int64_t v = signed_int();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return fail();
        return static_cast<int>(v);
    }
    std::string text() {
        const uint64_t n = varint();
        if (n > MAX_TEXT || n > rest.size()) return fail(), std::string();
        std::string s(rest.substr(0, n));
        rest.remove_prefix(n);
        return s;
    }
    double real() {
        if (rest.size() < 8) return fail();
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
        rest.remove_prefix(8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Emptying rest makes later reads fail as well and yield zero or an empty string, so callers
    // can read several fields and test ok once.
    uint64_t fail() {
        ok = false;
        rest = {};
        return 0;
    }
};

uint32_t read_u32(std::string_view b) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

bool read_events(reader& in, replay_record& r, std::string& error) {
    const uint64_t count = in.varint();
    // Each step takes at least a byte, so a count beyond that is a lie.
    if (!in.ok || count > in.rest.size()) {
        error = "the replay's step count does not fit its size";
        return false;
    }
    r.events.resize(count);
    int64_t tick = 0;
    for (replay_event& e : r.events) {
        const uint64_t head = in.varint();
        const int64_t gap = static_cast<int64_t>(head >> 3) ^ -static_cast<int64_t>((head >> 2) & 1);
        e.kind = static_cast<int>(head & 3);
        uint64_t action = 0;
        if (is_action(e.kind)) {
            action = in.varint();
            e.state = in.int32();
        }
        if (!in.ok) break;
        if (gap < 0) {
            error = "the replay's steps are out of order";
            return false;
        }
        // The tick is not negative here, so subtracting it from the maximum cannot overflow,
        // whereas adding the gap first could.
        if (action >> 1 > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
            gap > std::numeric_limits<int64_t>::max() - tick) {
            error = "the replay holds a step out of range";
            return false;
        }
        tick += gap;
        e.tick_us = tick;
        // Undoes the writer's packing: action 5 from an axis was stored as 6 * 2 + 1 = 13, so 13
        // >> 1 is 6, and one less is 5.
        e.action = is_action(e.kind) ? static_cast<int>(action >> 1) - 1 : 0;
        e.axis = action & 1;
    }
    if (!in.ok) error = "the replay is truncated";
    return in.ok;
}

bool read_body(std::string_view body, replay_record& r, std::string& error) {
    reader in{body};
    r.program_version = in.text();
    const uint64_t seed = in.varint();
    r.seed = static_cast<uint32_t>(seed);
    const uint64_t branches = in.varint();
    // The seed was narrowed to 32 bits above, so its full value is tested here. Each branch value
    // takes at least a byte, which bounds the resize by the bytes present.
    if (!in.ok || seed > 0xffffffffu || branches > MAX_BRANCHES || branches > in.rest.size()) {
        error = "the replay is corrupt";
        return false;
    }
    r.random_branches.resize(branches);
    for (int& v : r.random_branches) v = in.int32();
    r.modifier = in.int32();
    r.preset = in.text();
    r.keyspec = in.text();
    r.gauge = in.text();
    r.speed = in.real();
    r.duration_ms = in.int32();
    r.base_bpm = in.text();
    r.lane_cover = in.int32();
    r.lift = in.int32();
    r.hidden = in.int32();
    r.judge_offset = in.int32();
    if (!in.ok) {
        error = "the replay is truncated";
        return false;
    }
    if (!read_events(in, r, error)) return false;
    if (!in.rest.empty()) {
        error = "the replay has bytes after its end";
        return false;
    }
    return true;
}

}  // namespace

std::string encode_replay(const replay_record& r) {
    const std::string body = body_of(r);
    // compressBound gives the worst-case size for the buffer; compress2 then overwrites
    // packed_size with the real length, and the resize below cuts the rest.
    uLongf packed_size = compressBound(body.size());
    std::string out(HEADER_SIZE + packed_size, '\0');
    std::memcpy(out.data(), MAGIC, 4);
    out[4] = static_cast<char>(REPLAY_FORMAT_VERSION);
    for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<char>(body.size() >> (8 * i));
    compress2(reinterpret_cast<Bytef*>(out.data() + HEADER_SIZE), &packed_size,
              reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_BEST_COMPRESSION);
    out.resize(HEADER_SIZE + packed_size);
    return out;
}

std::optional<replay_record> decode_replay(std::string_view bytes, std::string& error) {
    if (bytes.size() < HEADER_SIZE || std::memcmp(bytes.data(), MAGIC, 4) != 0) {
        error = "not a replay";
        return std::nullopt;
    }
    const int version = static_cast<unsigned char>(bytes[4]);
    if (version > REPLAY_FORMAT_VERSION) {
        error = "the replay is of a newer version (" + std::to_string(version) + ") than this program reads (" +
                std::to_string(REPLAY_FORMAT_VERSION) + ")";
        return std::nullopt;
    }
    if (version < 1) {
        error = "the replay is corrupt";
        return std::nullopt;
    }
    const uint32_t body_size = read_u32(bytes.substr(5, 4));
    // Tested before the buffer is allocated, so a header cannot ask for more than 64 MiB.
    if (body_size > MAX_REPLAY_BODY) {
        error = "the replay claims more than it may hold";
        return std::nullopt;
    }
    // The size is from the header: zlib writes no more than that, and a
    // stream that would give more or less is refused.
    std::string body(body_size, '\0');
    uLongf out_size = body_size;
    const std::string_view packed = bytes.substr(HEADER_SIZE);
    // uncompress2 takes the input length here and returns how much it consumed, so bytes after the
    // zlib stream make the two differ and the replay is refused.
    uLong in_size = packed.size();
    const int rc = uncompress2(reinterpret_cast<Bytef*>(body.data()), &out_size,
                               reinterpret_cast<const Bytef*>(packed.data()), &in_size);
    if (rc != Z_OK || out_size != body_size || in_size != packed.size()) {
        error = "the replay is truncated or corrupt";
        return std::nullopt;
    }
    replay_record r;
    if (!read_body(body, r, error)) return std::nullopt;
    return r;
}

// Meant for a decoded record, since decoding accepts actions without knowing the layout. With an
// action_count of 10, -1 to 9 pass and 10 is refused; frame and quit steps are skipped.
bool replay_actions_fit(const replay_record& r, int action_count, std::string& error) {
    for (const replay_event& e : r.events) {
        if (!is_action(e.kind)) continue;
        if (e.action < -1 || e.action >= action_count) {
            error = "the replay presses a key its layout does not have (action " + std::to_string(e.action) + ")";
            return false;
        }
    }
    return true;
}
