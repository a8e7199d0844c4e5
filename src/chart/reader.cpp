// The BMS reader: splits the chart text into lines as a 4096-byte line buffer
// would, applies header lines at once, keeps the #RANDOM/#IF nesting stack,
// buffers channel lines as views into the text and sorts them for decoding.
#include "chart/reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chart/measures.h"
#include "config/settings.h"
#include "platform/errors.h"

namespace {

// One read takes at most this many characters, line end included; a longer
// line arrives as several pieces, each read as a line of its own.
constexpr size_t LINE_PIECE = 4095;

////////////////////////////////////////////////////////////////////////////////
// Keywords

enum keyword {
    KW_TITLE, KW_GENRE, KW_ARTIST, KW_STAGEFILE, KW_PATH_WAV, KW_BPM, KW_PLAYER, KW_PLAYLEVEL,
    KW_RANK, KW_LNTYPE, KW_LNOBJ, KW_WAV, KW_BMP, KW_BGA, KW_STOP, KW_STP, KW_TOTAL,
    KW_RANDOM, KW_SETRANDOM, KW_ENDRANDOM, KW_IF, KW_ELSEIF, KW_ELSE, KW_ENDSW, KW_END,
    NUM_KEYWORDS
};

// Tried in this order; the first that is a prefix of the line wins, so
// #ENDIF is END, #IFEND is IF and #BPM01 is BPM.
constexpr std::array<std::string_view, NUM_KEYWORDS> KEYWORDS = {
    "TITLE",     // KW_TITLE
    "GENRE",     // KW_GENRE
    "ARTIST",    // KW_ARTIST
    "STAGEFILE", // KW_STAGEFILE
    "PATH_WAV",  // KW_PATH_WAV
    "BPM",       // KW_BPM
    "PLAYER",    // KW_PLAYER
    "PLAYLEVEL", // KW_PLAYLEVEL
    "RANK",      // KW_RANK
    "LNTYPE",    // KW_LNTYPE
    "LNOBJ",     // KW_LNOBJ
    "WAV",       // KW_WAV
    "BMP",       // KW_BMP
    "BGA",       // KW_BGA
    "STOP",      // KW_STOP
    "STP",       // KW_STP
    "TOTAL",     // KW_TOTAL
    "RANDOM",    // KW_RANDOM
    "SETRANDOM", // KW_SETRANDOM
    "ENDRANDOM", // KW_ENDRANDOM
    "IF",        // KW_IF
    "ELSEIF",    // KW_ELSEIF
    "ELSE",      // KW_ELSE
    "ENDSW",     // KW_ENDSW
    "END",       // KW_END
};
static_assert(KEYWORDS.size() == 25);

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The keyword the text after '#' starts with, or -1.
int match_keyword(std::string_view rest) {
    if (rest.empty() || !is_letter(rest[0])) return -1;  // channel lines start with digits
    for (size_t k = 0; k < KEYWORDS.size(); ++k) {
        if (starts_with_folded(rest, KEYWORDS[k])) return static_cast<int>(k);
    }
    return -1;
}

////////////////////////////////////////////////////////////////////////////////
// Scan patterns. Each matcher behaves as the scanf directive it is named
// after on the text of one line, which ends at its first NUL.

struct scanner {
    std::string_view s;
    size_t i = 0;
    int peek() const { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; }
};

bool is_c_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_decimal(int c) { return c >= '0' && c <= '9'; }

// "%*[ \t]", or "%*[ ]" without tabs: at least one blank, stores nothing.
bool scan_blanks(scanner& sc, bool tabs = true) {
    const size_t start = sc.i;
    while (sc.peek() == ' ' || (tabs && sc.peek() == '\t')) ++sc.i;
    return sc.i > start;
}

// " " inside a pattern: any white space, none required.
void scan_space(scanner& sc) {
    while (is_c_space(sc.peek())) ++sc.i;
}

// "." and other literal characters.
bool scan_literal(scanner& sc, char c) {
    if (sc.peek() != static_cast<unsigned char>(c)) return false;
    ++sc.i;
    return true;
}

// "%2[0-9A-Za-z]": one or two key characters. key is their key2index value,
// negative when only one was there.
bool scan_key(scanner& sc, int& key) {
    const size_t start = sc.i;
    while (sc.i - start < 2 && getdigit(sc.peek()) >= 0) ++sc.i;
    if (sc.i == start) return false;
    if (!key2index(sc.s.substr(start, sc.i - start), key)) key = -1;
    return true;
}

// "%d": white space, an optional sign and decimal digits. Where scanf would
// overflow, the value saturates at the bounds of int.
bool scan_int(scanner& sc, int& out) {
    scan_space(sc);
    size_t j = sc.i;
    bool negative = false;
    if (j < sc.s.size() && (sc.s[j] == '+' || sc.s[j] == '-')) negative = sc.s[j++] == '-';
    if (j >= sc.s.size() || !is_decimal(static_cast<unsigned char>(sc.s[j]))) return false;
    int64_t magnitude = 0;
    constexpr int64_t CAP = int64_t{INT_MAX} + 1;
    for (; j < sc.s.size() && is_decimal(static_cast<unsigned char>(sc.s[j])); ++j) {
        magnitude = std::min(CAP, magnitude * 10 + (sc.s[j] - '0'));
    }
    const int64_t value = negative ? -magnitude : magnitude;
    out = static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
    sc.i = j;
    return true;
}

bool is_hex_digit(int c) { return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int fold_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Where the C library's scanf refuses a number that strtod reads a prefix of:
// "0x" followed by neither a hex digit nor a point (strtod reads the 0), and
// "inf" followed by an 'i' that does not begin "infinity" (strtod reads the
// "inf"). number starts after the white space; used is what strtod read.
bool scanf_refuses(std::string_view number, size_t used) {
    size_t sign = !number.empty() && (number[0] == '+' || number[0] == '-') ? 1 : 0;
    std::string_view body = number.substr(sign);
    auto at = [&](size_t k) { return k < body.size() ? static_cast<unsigned char>(body[k]) : -1; };
    if (at(0) == '0' && fold_upper(at(1)) == 'X') return !is_hex_digit(at(2)) && at(2) != '.';
    return used == sign + 3 && fold_upper(at(0)) == 'I' && fold_upper(at(3)) == 'I';
}

// "%lf": the number strtod reads (white space first; nan, inf and hex too),
// refused where scanf refuses it.
bool scan_real(scanner& sc, double& out) {
    scan_space(sc);
    const std::string tail(sc.s.substr(sc.i));
    char* end = nullptr;
    out = std::strtod(tail.c_str(), &end);
    const auto used = static_cast<size_t>(end - tail.c_str());
    if (used == 0 || scanf_refuses(tail, used)) return false;
    sc.i += used;
    return true;
}

// "%<max>[^\r\n]": at least one character, up to max, up to the line end.
bool scan_rest(scanner& sc, std::string& out, size_t max) {
    const size_t start = sc.i;
    while (sc.i - start < max && sc.peek() >= 0 && sc.peek() != '\r' && sc.peek() != '\n') ++sc.i;
    if (sc.i == start) return false;
    out.assign(sc.s.substr(start, sc.i - start));
    return true;
}

////////////////////////////////////////////////////////////////////////////////
// Headers

// #TITLE etc.: "%*[ \t]%1023[^\r\n]".
void read_text_header(int which, std::string_view arg) {
    scanner sc{arg};
    std::string text;
    if (scan_blanks(sc) && scan_rest(sc, text, MAX_HEADER_TEXT)) chart.string[static_cast<size_t>(which)] = std::move(text);
}

// #BPM: "%*[ \t]%lf" for the initial BPM, else "%2[key]%*[ ]%lf" for bpmtab.
void read_bpm(std::string_view arg) {
    scanner sc{arg};
    double bpm = 0.0;
    if (scan_blanks(sc) && scan_real(sc, bpm)) {
        if (bpm > 0.0) chart.initbpm = bpm;
        return;
    }
    sc = scanner{arg};
    int key = -1;
    if (scan_key(sc, key) && scan_blanks(sc, false) && scan_real(sc, bpm) && key >= 0) {
        chart.bpmtab[static_cast<size_t>(key)] = bpm;
    }
}

// #PLAYER etc.: "%*[ \t]%d", unchecked.
void read_value(int which, std::string_view arg) {
    scanner sc{arg};
    int n = 0;
    if (scan_blanks(sc) && scan_int(sc, n)) chart.value[static_cast<size_t>(which)] = n;
}

// #LNOBJ: "%*[ \t]%2[key]".
void read_lnobj(std::string_view arg) {
    scanner sc{arg};
    int key = -1;
    if (scan_blanks(sc) && scan_key(sc, key) && key >= 0) chart.value[V_LNOBJ] = key;
}

// #WAV and #BMP: "%2[key]%*[ \t]%[^\r\n]".
void read_path(std::array<std::string, NUM_KEYS>& paths, std::string_view arg) {
    scanner sc{arg};
    int key = -1;
    std::string path;
    if (scan_key(sc, key) && scan_blanks(sc) && scan_rest(sc, path, arg.size()) && key >= 0) {
        paths[static_cast<size_t>(key)] = std::move(path);
    }
}

// #BGA: "%2[key]%*[ \t]%2[key]%*[ ]%d %d %d %d %d %d".
void read_bga(std::string_view arg) {
    scanner sc{arg};
    bga_blit b{};
    if (!scan_key(sc, b.dst) || !scan_blanks(sc) || !scan_key(sc, b.src) || !scan_blanks(sc, false)) return;
    for (int* field : {&b.x1, &b.y1, &b.x2, &b.y2, &b.dx, &b.dy}) {
        if (!scan_int(sc, *field)) return;  // skips the white space the blanks between them match
    }
    if (b.dst >= 0 && b.src >= 0) xv_push(chart.blitcmd, b);
}

// #STOP: "%2[key]%*[ \t]%d"; n/192 of a 4/4 measure for n > 0.
void read_stop(std::string_view arg) {
    scanner sc{arg};
    int key = -1, n = 0;
    if (scan_key(sc, key) && scan_blanks(sc) && scan_int(sc, n) && key >= 0 && n > 0) {
        chart.stoptab[static_cast<size_t>(key)] = n / 192.0;
    }
}

// #STP: "%d.%d %d", measure a plus b thousandths, c milliseconds; added at once.
void read_stp(std::string_view arg) {
    scanner sc{arg};
    int a = 0, b = 0, c = 0;
    if (!scan_int(sc, a) || !scan_literal(sc, '.') || !scan_int(sc, b)) return;
    scan_space(sc);
    if (!scan_int(sc, c) || c <= 0) return;
    add_obj(STOP_CHANNEL, STOP_BY_MSEC, c, a + b / 1000.0, 0);
}

// #TOTAL: a decimal after blanks; what is not one leaves it unset.
void read_total(std::string_view arg) {
    scanner sc{arg};
    double total = 0.0;
    if (scan_blanks(sc) && scan_real(sc, total) && std::isfinite(total)) chart.total = total;
}

void read_header(int kw, std::string_view arg) {
    switch (kw) {
    case KW_TITLE:     read_text_header(S_TITLE, arg); break;
    case KW_GENRE:     read_text_header(S_GENRE, arg); break;
    case KW_ARTIST:    read_text_header(S_ARTIST, arg); break;
    case KW_STAGEFILE: read_text_header(S_STAGEFILE, arg); break;
    case KW_PATH_WAV:  read_text_header(S_BASEPATH, arg); break;
    case KW_BPM:       read_bpm(arg); break;
    case KW_PLAYER:    read_value(V_PLAYER, arg); break;
    case KW_PLAYLEVEL: read_value(V_PLAYLEVEL, arg); break;
    case KW_RANK:      read_value(V_RANK, arg); break;
    case KW_LNTYPE:    read_value(V_LNTYPE, arg); break;
    case KW_LNOBJ:     read_lnobj(arg); break;
    case KW_WAV:       read_path(chart.sndpath, arg); break;
    case KW_BMP:       read_path(chart.imgpath, arg); break;
    case KW_BGA:       read_bga(arg); break;
    case KW_STOP:      read_stop(arg); break;
    case KW_STP:       read_stp(arg); break;
    case KW_TOTAL:     read_total(arg); break;
    default: break;
    }
}

////////////////////////////////////////////////////////////////////////////////
// The #RANDOM/#IF nesting stack

struct random_block {
    int rand = 0;     // #RANDOM result or #SETRANDOM value; 0 for the outermost level
    int in_if = 0;    // 1 while an #IF is open at this level
    int skip = 0;     // 0 branch taken now, 1 no branch taken yet, -1 a branch was taken
    int inactive = 0; // 1 when the level was opened inside skipped text
};

// Working state of one read.
struct reader {
    rng_state& rng;
    xv<random_block> stack;               // nesting levels; the first is never removed
    std::vector<int> open_ifs;            // levels whose in_if is 1, ascending, so #END finds one at once
    std::vector<std::string_view> lines;  // accepted channel lines: the text after '#'
    std::vector<uint32_t> keys;           // their sort keys (line_key)
    size_t filled_pairs = 0;              // non-empty pairs over all lines
};

random_block& top(reader& r) { return r.stack.items[static_cast<size_t>(r.stack.count - 1)]; }

bool is_active(reader& r) {
    const random_block& t = top(r);
    return t.skip == 0 && t.inactive == 0;
}

// #IF and the first #ELSEIF that can still be taken.
void open_branch(random_block& t, int n) { t.skip = n > 0 && n == t.rand ? 0 : 1; }

// #IF, #ELSEIF and #ELSE mark the top level as having an open #IF.
void mark_if_open(reader& r) {
    const int level = r.stack.count - 1;
    top(r).in_if = 1;
    if (r.open_ifs.empty() || r.open_ifs.back() != level) r.open_ifs.push_back(level);
}

void pop_level(reader& r) {
    if (!r.open_ifs.empty() && r.open_ifs.back() == r.stack.count - 1) r.open_ifs.pop_back();
    --r.stack.count;
}

// #END: closes the innermost open #IF above the outermost level, with every
// level (an unclosed #RANDOM) above it. The open levels are kept aside, as a
// search down the stack would make a deep stack and many #END lines quadratic.
void end_branch(reader& r) {
    if (!r.open_ifs.empty() && r.open_ifs.back() >= 1) r.stack.count = r.open_ifs.back() + 1;
    if (!r.open_ifs.empty() && r.open_ifs.back() == r.stack.count - 1) r.open_ifs.pop_back();
    top(r).in_if = 0;
    top(r).skip = 0;
}

void read_control(reader& r, int kw, std::string_view arg) {
    int n = 0;
    const bool needs_number = kw == KW_RANDOM || kw == KW_SETRANDOM || kw == KW_IF || kw == KW_ELSEIF;
    if (needs_number) {
        scanner sc{arg};
        if (!scan_blanks(sc) || !scan_int(sc, n)) return;
    }
    random_block& t = top(r);
    switch (kw) {
    case KW_RANDOM:
    case KW_SETRANDOM: {
        const bool skipped = t.skip != 0 || t.inactive != 0;
        random_block level;
        level.rand = kw == KW_RANDOM && !skipped && n > 0 ? 1 + rng_gen(r.rng, n) : n;
        if (kw == KW_RANDOM && !skipped && n > 0) chart.random_draws.push_back(level.rand);
        level.inactive = skipped ? 1 : 0;
        xv_push(r.stack, level);
        break;
    }
    case KW_ENDRANDOM:
        if (r.stack.count > 1) pop_level(r);
        break;
    case KW_IF:
        mark_if_open(r);
        open_branch(t, n);
        break;
    case KW_ELSEIF:
        mark_if_open(r);
        if (t.skip > 0) open_branch(t, n);
        else t.skip = -1;
        break;
    case KW_ELSE:
        mark_if_open(r);
        t.skip = t.skip > 0 ? 0 : -1;
        break;
    case KW_END:
        end_branch(r);
        break;
    default:  // ENDSW has no effect
        break;
    }
}

////////////////////////////////////////////////////////////////////////////////
// Channel lines

// A key character's rank in byte order: digits, then upper case, then lower case.
int byte_rank(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return c - 'a' + 36;
}
constexpr uint32_t CHANNEL_RANKS = 62 * 62;  // two channel characters
constexpr uint32_t MEASURES = 1000;

// compare_bmsline's order as a number: measure, then channel in byte order.
uint32_t line_key(std::string_view line) {
    const uint32_t measure = static_cast<uint32_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    return measure * CHANNEL_RANKS + static_cast<uint32_t>(byte_rank(line[3]) * 62 + byte_rank(line[4]));
}

// "%*1[0-9]%*1[0-9]%*1[0-9]%*1[key]%*1[key]:%c": measure, channel, colon and
// at least one more character (a line end counts).
bool is_channel_line(std::string_view rest) {
    const auto digit = [&](size_t i) { return is_decimal(static_cast<unsigned char>(rest[i])); };
    const auto key_char = [&](size_t i) { return getdigit(static_cast<unsigned char>(rest[i])) >= 0; };
    return rest.size() >= 7 && digit(0) && digit(1) && digit(2) && key_char(3) && key_char(4) && rest[5] == ':';
}

void buffer_channel_line(reader& r, std::string_view rest) {
    r.lines.push_back(rest);
    r.keys.push_back(line_key(rest));
    r.filled_pairs += count_filled_pairs(rest);
}

// Orders the lines as compare_bmsline does, keeping lines with equal keys in
// file order: two stable counting passes, channel first, then measure.
void sort_lines(reader& r) {
    std::vector<std::string_view>& lines = r.lines;
    const std::vector<uint32_t>& keys = r.keys;
    if (std::is_sorted(keys.begin(), keys.end())) return;  // charts are usually written in order
    const size_t n = lines.size();
    if (n > UINT32_MAX) {
        std::stable_sort(lines.begin(), lines.end(),
                         [](std::string_view a, std::string_view b) { return compare_bmsline(a, b) < 0; });
        return;
    }
    std::vector<uint32_t> by_channel(n), order(n);
    {
        std::vector<size_t> start(CHANNEL_RANKS + 1);
        for (uint32_t key : keys) ++start[key % CHANNEL_RANKS + 1];
        for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (size_t i = 0; i < n; ++i) by_channel[start[keys[i] % CHANNEL_RANKS]++] = static_cast<uint32_t>(i);
    }
    {
        std::vector<size_t> start(MEASURES + 1);
        for (uint32_t key : keys) ++start[key / CHANNEL_RANKS + 1];
        for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (uint32_t i : by_channel) order[start[keys[i] / CHANNEL_RANKS]++] = i;
    }
    by_channel = {};
    // Apply the permutation in place (line j takes old line order[j]), cycle by cycle.
    for (size_t i = 0; i < n; ++i) {
        if (order[i] == i) continue;
        const std::string_view held = lines[i];
        size_t j = i;
        for (;;) {
            const size_t from = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (from == i) {
                lines[j] = held;
                break;
            }
            lines[j] = lines[from];
            j = from;
        }
    }
}

////////////////////////////////////////////////////////////////////////////////
// Lines

void read_line(reader& r, std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '#') return;
    const std::string_view rest = line.substr(i + 1);
    const int kw = match_keyword(rest);
    if (kw >= KW_RANDOM) {
        read_control(r, kw, rest.substr(KEYWORDS[static_cast<size_t>(kw)].size()));
        return;
    }
    if (!is_active(r)) return;
    if (kw >= 0) {
        read_header(kw, rest.substr(KEYWORDS[static_cast<size_t>(kw)].size()));
    } else if (is_channel_line(rest)) {
        buffer_channel_line(r, rest);
    }
}

// Cuts the text into pieces as fgets into a 4096-byte buffer does: up to and
// including a line feed, at most 4095 characters. A NUL ends the piece's text
// as it ends a C string, but the pieces are still cut on the real bytes.
void read_lines(reader& r, std::string_view text) {
    if (text.empty()) return;  // data() may be null then, which memchr must not see
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool has_nul = std::memchr(p, '\0', text.size()) != nullptr;
    while (p < end) {
        const size_t avail = std::min(static_cast<size_t>(end - p), LINE_PIECE);
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
        const char* piece_end = nl ? nl + 1 : p + avail;
        const char* text_end = piece_end;
        if (has_nul) {
            const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(piece_end - p)));
            if (nul) text_end = nul;
        }
        read_line(r, std::string_view(p, static_cast<size_t>(text_end - p)));
        p = piece_end;
    }
}

// Longest chart read: a device or an endless stream named as the chart must
// not read until memory runs out.
constexpr size_t MAX_CHART_BYTES = size_t{256} << 20;
// First buffer for a stream whose size is not known in advance (a pipe).
constexpr size_t STREAM_CHUNK = size_t{64} << 10;

struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

// The file's bytes, read straight into a buffer that is not zero-filled first.
struct file_bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// Doubles the buffer, up to one byte past the longest chart.
void grow(file_bytes& f, size_t& capacity) {
    const size_t next = std::min(capacity * 2, MAX_CHART_BYTES + 1);
    auto bigger = std::make_unique_for_overwrite<char[]>(next);
    std::memcpy(bigger.get(), f.data.get(), f.size);
    f.data = std::move(bigger);
    capacity = next;
}

// The whole file; nullopt when it cannot be opened or read, or is longer than
// MAX_CHART_BYTES (a directory opens and fails only on reading). A regular
// file is read into a buffer of its size plus the byte that sees its end, so
// it is neither copied nor grown; a pipe or device grows as it is read.
std::optional<file_bytes> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    fd_closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    size_t capacity = STREAM_CHUNK;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MAX_CHART_BYTES) return std::nullopt;
        capacity = static_cast<size_t>(st.st_size) + 1;
    }
    file_bytes f{std::make_unique_for_overwrite<char[]>(capacity), 0};
    for (;;) {
        if (f.size == capacity) {
            if (capacity > MAX_CHART_BYTES) return std::nullopt;
            grow(f, capacity);
        }
        const ssize_t got = ::read(fd, f.data.get() + f.size, capacity - f.size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        f.size += static_cast<size_t>(got);
    }
    return f;
}

}  // namespace

// Whether word starts s, comparing s's letters a-z as upper case.
bool starts_with_folded(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

int compare_bmsline(std::string_view a, std::string_view b) {
    const int c = a.substr(0, 6).compare(b.substr(0, 6));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void parse_bms_text(std::string_view text, rng_state& state) {
    reader r{state, {}, {}, {}, {}, 0};
    xv_push(r.stack, random_block{});
    try {
        read_lines(r, text);
        r.stack = {};
        r.open_ifs = {};
        sort_lines(r);
        r.keys = {};
        // Objects are mostly one per non-empty pair; #LNTYPE 2 and the closing of open long notes add a few.
        chart.objs.reserve(chart.objs.size() + r.filled_pairs + KEY_CHANNELS + 1);
        decode_bms_lines(r.lines);
    } catch (const std::bad_alloc&) {
        die_memory_error();
    }
}

void parse_bms(rng_state& state) {
    const std::string path = settings.bmspath.value_or("");
    std::optional<file_bytes> text;
    try {
        text = read_whole_file(path);
    } catch (const std::bad_alloc&) {
        die_memory_error();
    }
    if (!text) die("Couldn't load BMS file: %s", path.c_str());
    parse_bms_text(text->view(), state);
}
