// A slow, literal second reader for the differential fuzz target: lines as
// fgets gives them (4095-byte pieces), keywords by upper-cased prefix, the
// scanf-style header patterns with strtod and plain digit loops, the
// #RANDOM/#IF stack searched level by level, then the decoding pass. It keeps
// its own chart; nothing here is fast or shared with the program.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chart/model.h"

namespace reference {

// Turns chart text into a private chart_copy in two passes. The first, in read, walks the text
// once: control lines change the level stack, headers in active text are stored at once through
// scan, and channel lines are set aside. The second sorts those lines and lets decode turn them
// into objects, so it sees the final header values, and the per-key state in decoder relies on
// that order. Afterwards read closes long notes still open and fills in measure lengths. A result
// with undefined set must not be compared.
struct chart_copy {
    std::vector<obj> objs;
    std::array<std::string, 5> string;
    std::array<int, 5> value = {1, 0, 2, 1, 0};
    double initbpm = 130.0;
    std::array<double, NUM_KEYS> bpmtab{};
    std::array<double, NUM_KEYS> stoptab{};
    std::array<std::string, NUM_KEYS> sndpath;
    std::array<std::string, NUM_KEYS> imgpath;
    std::vector<bga_blit> blitcmd;
    double length = 0.0;
    // Slot m + 1 belongs to measure m. Zero means no length was given until read turns it into
    // 1.0.
    std::array<double, SHORTEN_SIZE> shorten{};
    bool undefined = false;  // the input reaches behaviour the rules leave open
};

// The cast keeps bytes above 0x7F from reaching getdigit as negative numbers.
inline bool is_b36(char c) { return getdigit(static_cast<unsigned char>(c)) >= 0; }
inline bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over one line piece with scanf's directives.
struct scan {
    // A directive that fails may already have moved i, so trying a second pattern on the same text
    // needs a fresh scan.
    std::string_view s;
    size_t i = 0;
    chart_copy& out;

    bool blanks(std::string_view set) {  // %*[set]: at least one
        size_t start = i;
        while (i < s.size() && set.find(s[i]) != std::string_view::npos) ++i;
        return i > start;
    }
    void white() {  // a blank in the pattern, and what %d and %lf skip first
        while (i < s.size() && is_c_space(s[i])) ++i;
    }
    bool integer(int& v) {  // %d
        white();
        size_t j = i;
        bool neg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
        size_t digits = j;
        long long x = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            x = x * 10 + (s[j++] - '0');
            if (x > 1LL << 32) out.undefined = true;  // scanf's overflow is undefined
            // The cap keeps the next x * 10 + 9 inside 64 bits however many digits follow; by then
            // undefined is already set.
            if (x > 1LL << 40) x = 1LL << 40;
        }
        if (j == digits) return false;
        if (neg) x = -x;
        // Catches what the loop lets through: 3000000000 stays below 2^32 yet does not fit an int,
        // while -2147483648 does and is accepted.
        if (x > INT_MAX || x < INT_MIN) out.undefined = true;
        v = static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX));
        i = j;
        return true;
    }
    bool real(double& v) {  // %lf, read as strtod reads it
        white();
        // strtod needs a terminated string and the view has no terminator, hence the copy.
        std::string rest(s.substr(i));
        char* end = nullptr;
        v = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) return false;
        // scanf and strtod part ways on texts such as "1e" or "0x": leave those open.
        const char next = *end, last = *(end - 1);
        const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
        if (letter || next == '+' || next == '-' || next == '(' || last == 'x' || last == 'X')
            out.undefined = true;
        i += static_cast<size_t>(end - rest.c_str());
        return true;
    }
    // One character is enough for the scan; key2index then decides whether it is valid. On that
    // failure i has still moved.
    bool key(int& k) {  // %2[0-9A-Za-z], then the key must be valid
        size_t start = i;
        while (i < s.size() && i - start < 2 && is_b36(s[i])) ++i;
        if (i == start) return false;
        return key2index(s.substr(start, i - start), k);
    }
    bool text(std::string& t, size_t limit) {  // %N[^\r\n]
        size_t start = i;
        while (i < s.size() && i - start < limit && s[i] != '\r' && s[i] != '\n') ++i;
        if (i == start) return false;
        t = std::string(s.substr(start, i - start));
        return true;
    }
};

// skip has three states: 0 reads the current branch, 1 waits for a branch that matches, -1 means
// the chain has had its branch and the rest is passed over. inactive is fixed when the level is
// pushed inside skipped text, so no branch in it can become active.
struct level {
    int rand = 0, in_if = 0, skip = 0, inactive = 0;
};

// The position plus one is the number that header and control switch on, with 17 and up going to
// control. The first matching prefix wins, so ELSEIF must stand before ELSE, and ENDRANDOM and
// ENDSW before END, which also takes ENDIF.
constexpr std::array<std::string_view, 24> KEYWORDS = {
    "TITLE", "GENRE", "ARTIST", "STAGEFILE", "PATH_WAV", "BPM", "PLAYER", "PLAYLEVEL",
    "RANK", "LNTYPE", "LNOBJ", "WAV", "BMP", "BGA", "STOP", "STP",
    "RANDOM", "SETRANDOM", "ENDRANDOM", "IF", "ELSEIF", "ELSE", "ENDSW", "END",
};

inline int keyword_of(std::string_view rest) {
    for (size_t k = 0; k < KEYWORDS.size(); ++k) {
        std::string_view kw = KEYWORDS[k];
        if (rest.size() < kw.size()) continue;
        bool same = true;
        for (size_t i = 0; i < kw.size() && same; ++i) {
            char c = rest[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = c == kw[i];
        }
        if (same) return static_cast<int>(k) + 1;
    }
    return 0;
}

// Objects are only appended while reading, because decoder.note remembers positions in this list.
inline void add(chart_copy& c, int chan, int type, int index, double time, int damage) {
    obj o;
    o.time = time;
    o.chan = chan;
    o.type = type;
    o.index = index;
    o.damage = damage;
    c.objs.push_back(o);
}

inline void header(chart_copy& c, int kw, std::string_view arg) {
    scan sc{arg, 0, c};
    int k = 0, n = 0;
    std::string t;
    double v = 0;
    if (kw <= 5) {
        if (sc.blanks(" \t") && sc.text(t, MAX_HEADER_TEXT)) c.string[static_cast<size_t>(kw - 1)] = t;
    } else if (kw == 6) {
        if (sc.blanks(" \t") && sc.real(v)) {
            // Zero, negative and NaN values fail this test and leave the earlier tempo in place.
            if (v > 0) c.initbpm = v;
        } else {
            // Without a leading blank the line defines a table entry: "#BPM 150" sets initbpm,
            // while "#BPM0A 150" stores 150 under key 0A. The scan starts over because the first
            // attempt may have consumed blanks.
            scan s2{arg, 0, c};
            if (s2.key(k) && s2.blanks(" ") && s2.real(v)) c.bpmtab[static_cast<size_t>(k)] = v;
        }
    } else if (kw >= 7 && kw <= 10) {
        if (sc.blanks(" \t") && sc.integer(n)) c.value[static_cast<size_t>(kw - 7)] = n;
    } else if (kw == 11) {
        if (sc.blanks(" \t") && sc.key(k)) c.value[V_LNOBJ] = k;
    } else if (kw == 12 || kw == 13) {
        if (sc.key(k) && sc.blanks(" \t") && sc.text(t, std::string::npos))
            (kw == 12 ? c.sndpath : c.imgpath)[static_cast<size_t>(k)] = t;
    } else if (kw == 14) {
        int src = 0;
        std::array<int, 6> xs{};
        // The && chain stops at the first failure, so a line with fewer than six numbers adds
        // nothing.
        bool ok = sc.key(k) && sc.blanks(" \t") && sc.key(src) && sc.blanks(" ");
        for (int& x : xs) ok = ok && sc.integer(x);
        if (ok) c.blitcmd.push_back({k, src, xs[0], xs[1], xs[2], xs[3], xs[4], xs[5]});
    } else if (kw == 15) {
        // Stops are kept as fractions of 192, so 96 becomes 0.5; zero or less leaves the entry
        // alone.
        if (sc.key(k) && sc.blanks(" \t") && sc.integer(n) && n > 0)
            c.stoptab[static_cast<size_t>(k)] = n / 192.0;
    } else if (kw == 16) {
        // "#STP001.500 250" gives a = 1, b = 500 and n = 250, an object at time 1.5. The digits
        // after the dot count thousandths, so 001.5 means 1.005.
        int a = 0, b = 0;
        bool ok = sc.integer(a) && sc.i < arg.size() && arg[sc.i] == '.';
        if (ok) ++sc.i;
        ok = ok && sc.integer(b) && sc.integer(n);  // the blank before c matches any white space
        if (ok && n > 0) add(c, STOP_CHANNEL, STOP_BY_MSEC, n, a + b / 1000.0, 0);
    }
}

inline void control(chart_copy& c, std::vector<level>& stack, int kw, std::string_view arg, rng_state& rng) {
    scan sc{arg, 0, c};
    int n = 0;
    // A missing number drops the line before it can touch the stack.
    if (kw == 17 || kw == 18 || kw == 20 || kw == 21)
        if (!(sc.blanks(" \t") && sc.integer(n))) return;
    level& top = stack.back();
    switch (kw) {
    case 17:
    case 18: {
        // Worked out before push_back, which may move the levels and leave top dangling.
        bool skipped = top.skip != 0 || top.inactive != 0;
        level l;
        // Only an active RANDOM with a positive count draws. The fuzz target seeds both readers
        // alike, so one draw too many or too few here would shift the later ones.
        l.rand = kw == 17 && !skipped && n > 0 ? 1 + rng_gen(rng, n) : n;
        l.inactive = skipped ? 1 : 0;
        stack.push_back(l);
        break;
    }
    case 19:
        // The base level stays, since stack.back() is used without a check.
        if (stack.size() > 1) stack.pop_back();
        break;
    case 20:
        top.in_if = 1;
        // The n > 0 test keeps "#IF 0" from matching a level whose rand is 0, such as the base
        // level.
        top.skip = n > 0 && n == top.rand ? 0 : 1;
        break;
    case 21:
        top.in_if = 1;
        // With rand 2, "#IF 1" sets skip to 1, "#ELSEIF 2" sets it to 0, and a further ELSEIF or
        // ELSE sets it to -1.
        if (top.skip > 0) top.skip = n > 0 && n == top.rand ? 0 : 1;
        else top.skip = -1;
        break;
    case 22:
        top.in_if = 1;
        top.skip = top.skip > 0 ? 0 : -1;
        break;
    case 24:
        // Looks outward for the nearest level with an open IF and drops the levels inside it,
        // which lack their own ENDRANDOM. If none is found the stack keeps its size and only the
        // innermost flags are cleared.
        for (size_t l = stack.size() - 1; l >= 1; --l) {
            if (stack[l].in_if == 1) {
                stack.resize(l + 1);
                break;
            }
        }
        stack.back().in_if = 0;
        stack.back().skip = 0;
        break;
    default:
        break;
    }
}

inline bool accepted_channel_line(std::string_view r) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // decode indexes the first six characters without checks and relies on this test.
    return r.size() >= 7 && digit(r[0]) && digit(r[1]) && digit(r[2]) && is_b36(r[3]) && is_b36(r[4]) &&
           r[5] == ':';
}

struct decoder {
    // Per key: open holds the value of the long note being held, last the measure that last
    // touched it under LNTYPE 2, and note the list position plus one of the latest visible note; 0
    // means none. Positions survive growth of the vector, where pointers would not.
    std::array<int, KEY_CHANNELS> open{}, last{}, note{};
    bool need_poor = true;
    int measure = 0;
};

inline void decode(chart_copy& c, decoder& d, std::string_view line) {
    d.measure = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    int chan = 0;
    key2index(line.substr(3, 2), chan);
    if (chan == 2) {
        std::string rest(line.substr(6));
        // The whole rest of the line is one number here, stored unchecked; read replaces unusable
        // values at the end.
        c.shorten[static_cast<size_t>(d.measure + 1)] = std::strtod(rest.c_str(), nullptr);
        return;
    }
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    size_t b = 6;
    while (b < line.size() && blank(line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !blank(line[e])) ++e;
    std::string_view data = line.substr(b, e - b);
    // An odd last character is dropped. The pairs divide the measure evenly: with four pairs in
    // measure 3, the third falls at 3.5.
    const size_t npairs = data.size() / 2;
    const int lntype = c.value[V_LNTYPE], lnobj = c.value[V_LNOBJ];
    for (size_t j = 0; j < npairs; ++j) {
        int v = 0;
        // An invalid pair adds nothing but still counts in npairs, so its neighbours keep their
        // times.
        if (!key2index(data.substr(2 * j, 2), v)) continue;
        const double t = d.measure + static_cast<double>(j) / static_cast<double>(npairs);
        // Direct tempo pairs are hexadecimal: 1F gives 1 * 16 + 15 = 31, and a pair with a digit
        // above F is ignored.
        const int hi = getdigit(static_cast<unsigned char>(data[2 * j]));
        const int lo = getdigit(static_cast<unsigned char>(data[2 * j + 1]));
        if (chan == 1 && v) add(c, BGM_CHANNEL, 0, v, t, 0);
        else if (chan == 3 && v && hi < 16 && lo < 16) add(c, BPM_CHANNEL, BPM_DIRECT, hi * 16 + lo, t, 0);
        else if (chan == 4 && v) add(c, BGA_CHANNEL, BGA_BASE, v, t, 0);
        else if (chan == 6 && v) {
            add(c, BGA_CHANNEL, BGA_POOR, v, t, 0);
            if (t == 0.0) d.need_poor = false;
        } else if (chan == 7 && v) add(c, BGA_CHANNEL, BGA_LAYER, v, t, 0);
        else if (chan == 8 && v) add(c, BPM_CHANNEL, BPM_BY_INDEX, v, t, 0);
        else if (chan == 9 && v) add(c, STOP_CHANNEL, STOP_BY_INDEX, v, t, 0);
        else if (chan == 10 && v) add(c, BGA_CHANNEL, BGA_LAYER2, v, t, 0);
        else if (chan >= 36 && chan < 108 && v) {
            // Key channels come in blocks of 72; subtracting the block's base gives the same key
            // number for visible, invisible, long and mine objects.
            const int k = chan - 36;
            int& note = d.note[static_cast<size_t>(k)];
            if (lnobj != 0 && v == lnobj) {
                // The LNOBJ value turns the latest visible note on this key into a long-note start
                // and ends it here. Clearing note stops a second marker from ending it again.
                if (note != 0 && c.objs[static_cast<size_t>(note - 1)].type == VISIBLE_NOTE) {
                    c.objs[static_cast<size_t>(note - 1)].type = LN_START;
                    add(c, k, LN_END, v, t, 0);
                    note = 0;
                }
            } else {
                add(c, k, VISIBLE_NOTE, v, t, 0);
                note = static_cast<int>(c.objs.size());
            }
        } else if (chan >= 108 && chan < 180 && v) {
            add(c, chan - 108, INVISIBLE_NOTE, v, t, 0);
        } else if (chan >= 180 && chan < 252) {
            const int k = chan - 180;
            int& o = d.open[static_cast<size_t>(k)];
            int& l = d.last[static_cast<size_t>(k)];
            // Under LNTYPE 1 nonzero pairs alternate between start and end, and zeros mean
            // nothing.
            if (lntype == 1 && v) {
                if (o == 0) {
                    add(c, k, LN_START, v, t, 0);
                    o = v;
                } else {
                    add(c, k, LN_END, v, t, 0);
                    o = 0;
                }
            } else if (lntype == 2) {
                if (o == 0 && v == 0) continue;
                // Under LNTYPE 2 a note lasts while its value repeats: 11 11 00 00 in measure 1
                // starts at 1.0 and ends at 1.5. If measures were left out, it ends after the last
                // one with data: held in 3 and next seen in 6, it ends at 4, and a nonzero pair
                // starts a new one.
                if (o != 0) {
                    if (l + 1 < d.measure) add(c, k, LN_END, 0, l + 1, 0);
                    else if (v != o) add(c, k, LN_END, 0, t, 0);
                }
                if (v != 0 && (v != o || l + 1 < d.measure)) add(c, k, LN_START, v, t, 0);
                // Updated only after both gap tests, which need the earlier measure.
                l = d.measure;
                o = v;
            }
        } else if (chan >= 468 && chan < 540) {
            // Integer division: 100 gives 256 and 200 gives 512. Zero and values above 200 are
            // dropped, except the highest key, whose -1 passes both tests.
            const int damage = v == NUM_KEYS - 1 ? -1 : v * 512 / 200;
            if (damage != 0 && damage <= 512) add(c, chan - 468, MINE, 0, t, damage);
        }
    }
}

// Reads text the way the rules read a file; draws from rng only for #RANDOM.
inline chart_copy read(std::string_view text, rng_state& rng) {
    chart_copy c;
    std::vector<level> stack(1);
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        // A longer line continues as a new piece, which counts only if it begins with # itself.
        size_t len = 0;  // one fgets of at most 4095 characters
        while (pos + len < text.size() && len < 4095) {
            if (text[pos + len++] == '\n') break;
        }
        std::string_view piece = text.substr(pos, len);
        pos += len;
        size_t i = 0;
        while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
        if (i >= piece.size() || piece[i] != '#') continue;
        std::string_view rest = piece.substr(i + 1);
        const int kw = keyword_of(rest);
        const bool active = stack.back().skip == 0 && stack.back().inactive == 0;
        // Control lines are handled in skipped text too, so that nested levels stay balanced.
        if (kw >= 17) {
            control(c, stack, kw, rest.substr(KEYWORDS[static_cast<size_t>(kw - 1)].size()), rng);
        } else if (kw > 0) {
            if (active) header(c, kw, rest.substr(KEYWORDS[static_cast<size_t>(kw - 1)].size()));
        } else if (active && accepted_channel_line(rest)) {
            lines.push_back(rest);
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](std::string_view a, std::string_view b) { return a.substr(0, 6) < b.substr(0, 6); });
    // Lines that share their first six characters decode in no fixed order;
    // unless they are equal, the outcome is open.
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].substr(0, 6) == lines[i - 1].substr(0, 6) && lines[i] != lines[i - 1]) c.undefined = true;
    decoder d;
    for (std::string_view line : lines) decode(c, d, line);
    if (d.need_poor) add(c, BGA_CHANNEL, BGA_POOR, 0, 0.0, 0);
    // The lines were sorted, so this is the highest measure, or 0 when there were none.
    const int m = d.measure;
    c.length = m + 2;
    for (int k = 0; k < KEY_CHANNELS; ++k) {
        if (d.open[static_cast<size_t>(k)] == 0) continue;
        // With m = 9, an LNTYPE 2 note last touched in measure 4 ends at 5, but one last touched
        // in 8 ends at 10, as do notes under other types.
        const int after = d.last[static_cast<size_t>(k)] + 1;
        add(c, k, LN_END, 0, c.value[V_LNTYPE] == 2 && after < m ? after : m + 1, 0);
    }
    // The negated comparison also catches NaN, along with the zeros of measures that were given no
    // length.
    for (double& f : c.shorten)
        if (!(f > 0.001) || !std::isfinite(f)) f = 1.0;
    return c;
}

}  // namespace reference
