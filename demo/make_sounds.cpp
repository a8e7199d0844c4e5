// Synthesises the demo song's sounds (drums, bass, pads, plucked keys, long
// leads, a scratch) and writes them as 16-bit 44.1 kHz stereo WAV files into
// the directory named on the command line. Everything is made from oscillators
// and a fixed-seed noise source, so every build writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// One stereo sound as floats, left and right interleaved.
struct sound {
    // Frame i has its left sample at 2 * i and its right one at 2 * i + 1.
    std::vector<float> lr;
    // The frame count is cut to a whole number before it is doubled, so the length is always even:
    // half a second gives 22050 frames and 44100 floats, all silent.
    explicit sound(double seconds) : lr(static_cast<size_t>(seconds * RATE) * 2, 0.0f) {}
    size_t frames() const { return lr.size() / 2; }
    // Mixes into what is already there rather than replacing it. frame must be below frames(); it
    // isn't checked.
    void add(size_t frame, double left, double right) {
        lr[frame * 2] += static_cast<float>(left);
        lr[frame * 2 + 1] += static_cast<float>(right);
    }
};

// A small deterministic noise source (xorshift), values in -1..1.
struct noise {
    // Must never be 0, since xorshift would then return the same value for ever. Each sound makes
    // its own noise object and so starts the same sequence, whatever was made before it.
    uint32_t state = 0x9e3779b9u;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Equal temperament from A4: 69 gives 440 Hz, and twelve semitones up, 81 gives 880.
double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A band-limited-enough saw: the first harmonics summed.
double soft_saw(double phase, int harmonics) {
    // phase counts cycles, not radians. Harmonic h is weighted 1 / h, as in a saw, and stopping
    // after a few keeps the notes used here far below half the sample rate, where they would
    // alias.
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) v += std::sin(2.0 * PI * h * phase) / h;
    return v * 0.6;
}

// Short fades at both ends so no sound starts or stops with a click.
void fade_edges(sound& s, double in_seconds, double out_seconds) {
    const size_t n = s.frames();
    // Each fade is limited to the length of the sound, so a long fade on a short sound can't index
    // outside it.
    const size_t fin = std::min(n, static_cast<size_t>(in_seconds * RATE));
    const size_t fout = std::min(n, static_cast<size_t>(out_seconds * RATE));
    for (size_t i = 0; i < fin; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fin);
        s.lr[i * 2] *= g;
        s.lr[i * 2 + 1] *= g;
    }
    for (size_t i = 0; i < fout; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fout);
        // Counted from the end, so i = 0 silences the very last frame and the gain grows towards
        // the middle.
        s.lr[(n - 1 - i) * 2] *= g;
        s.lr[(n - 1 - i) * 2 + 1] *= g;
    }
}

// Scales the sound so that its loudest sample is peak.
void normalise(sound& s, double peak) {
    float top = 0.0f;
    for (float v : s.lr) top = std::max(top, std::fabs(v));
    // A silent sound is left as it is, which avoids dividing by zero.
    if (top <= 0.0f) return;
    const float g = static_cast<float>(peak) / top;
    for (float& v : s.lr) v *= g;
}

////////////////////////////////////////////////////////////////////////////////
// Drums

sound kick() {
    sound s(0.45);
    double phase = 0.0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double hz = 45.0 + 110.0 * std::exp(-t * 28.0);
        // The pitch falls from 155 towards 45 Hz, so the phase is summed step by step; hz * t with
        // a changing hz would bend the pitch wrongly.
        phase += hz / RATE;
        const double body = std::sin(2.0 * PI * phase) * std::exp(-t * 7.0);
        // A short ramp from 0.5 to 0 over the first 4 ms, which gives the attack its knock.
        const double click = t < 0.004 ? (1.0 - t / 0.004) * 0.5 : 0.0;
        const double v = std::tanh((body + click) * 1.6);
        s.add(i, v, v);
    }
    fade_edges(s, 0.0005, 0.02);
    // Normalising comes after the fades, because a fade may lower the loudest sample and leave the
    // result under its peak.
    normalise(s, 0.38);
    return s;
}

sound snare() {
    sound s(0.3);
    noise n;
    double lp = 0.0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double raw = n.next();
        // A one-pole low-pass: lp follows the slow part of the noise, and raw - lp below keeps the
        // bright rest.
        lp += 0.35 * (raw - lp);
        const double rattle = (raw - lp) * std::exp(-t * 16.0);
        const double tone = std::sin(2.0 * PI * 185.0 * t) * std::exp(-t * 30.0);
        const double v = rattle * 0.8 + tone * 0.6;
        s.add(i, v, v * 0.95);
    }
    fade_edges(s, 0.0005, 0.03);
    normalise(s, 0.31);
    return s;
}

// Hi-hat and crash: noise with its low part taken away, decaying at the rate.
sound metal(double seconds, double decay, double peak, double pan) {
    sound s(seconds);
    noise n;
    double lp = 0.0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double raw = n.next();
        // The larger step than in the snare lets lp follow faster, so less of the low end is left
        // in the difference.
        lp += 0.6 * (raw - lp);
        const double v = (raw - lp) * std::exp(-t * decay);
        // A negative pan leans to the left: -0.2 gives gains of 1.2 on the left and 0.8 on the
        // right.
        s.add(i, v * (1.0 - pan), v * (1.0 + pan));
    }
    fade_edges(s, 0.0005, seconds * 0.2);
    normalise(s, peak);
    return s;
}

////////////////////////////////////////////////////////////////////////////////
// Tonal sounds

// A bass pluck: a saw through a low-pass whose cutoff falls with the note.
sound bass(int midi) {
    sound s(0.42);
    const double hz = note_hz(midi);
    double lp1 = 0.0, lp2 = 0.0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double raw = soft_saw(hz * t, 12) + 0.5 * std::sin(2.0 * PI * hz * t);
        const double cutoff = 180.0 + 1400.0 * std::exp(-t * 14.0);
        // Turns a cutoff in Hz into the step of a one-pole filter. It is worked out for each
        // frame, as the cutoff falls from 1580 towards 180 Hz.
        const double a = 1.0 - std::exp(-2.0 * PI * cutoff / RATE);
        lp1 += a * (raw - lp1);
        // The second pass over the output of the first makes the slope twice as steep.
        lp2 += a * (lp1 - lp2);
        const double v = lp2 * std::exp(-t * 3.0);
        s.add(i, v, v);
    }
    fade_edges(s, 0.002, 0.06);
    normalise(s, 0.29);
    return s;
}

// A soft chord: detuned saws per note, slow attack and release.
sound pad(const std::vector<int>& midis) {
    const double seconds = 2.7; // outlasts the slowest measure (2.5 s at 96 BPM)
    sound s(seconds);
    double lpl = 0.0, lpr = 0.0;
    const double a = 1.0 - std::exp(-2.0 * PI * 1100.0 / RATE);
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        double l = 0.0, r = 0.0;
        for (int m : midis) {
            const double hz = note_hz(m);
            // The left saw is 0.3% flat and the right one 0.3% sharp, so A4 sounds at about 438.7
            // and 441.3 Hz. With the quarter-cycle offset on the right, this widens the chord.
            l += soft_saw(hz * 0.997 * t, 8);
            r += soft_saw(hz * 1.003 * t + 0.25, 8);
        }
        lpl += a * (l - lpl);
        lpr += a * (r - lpr);
        // Rises over the first 0.35 s, holds, and falls to zero over the last 0.6 s, from 2.1 s
        // on.
        const double env = std::min(1.0, t / 0.35) * std::min(1.0, (seconds - t) / 0.6);
        s.add(i, lpl * env, lpr * env);
    }
    fade_edges(s, 0.002, 0.01);
    normalise(s, 0.16);
    return s;
}

// A plucked string (Karplus-Strong) with a little bell partial on top.
sound pluck(int midi, double pan) {
    sound s(0.9);
    const double hz = note_hz(midi);
    // The delay line holds one cycle in whole samples, so the pitch is rounded: A4 needs 100.2
    // samples and gets 100, which is 441 Hz.
    const size_t period = static_cast<size_t>(std::lround(RATE / hz));
    std::vector<double> line(period);
    noise n;
    for (double& v : line) v = n.next();
    size_t at = 0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const size_t next = (at + 1) % period;
        const double out = line[at];
        // Averaging neighbours on every trip round the line dulls the high partials first, and
        // 0.996 makes the whole string die away. The old value has to be read into out before this
        // overwrites it.
        line[at] = 0.5 * (line[at] + line[next]) * 0.996;
        at = next;
        const double bell = std::sin(2.0 * PI * hz * 2.0 * t) * 0.25 * std::exp(-t * 9.0);
        const double v = out + bell;
        s.add(i, v * (1.0 - pan), v * (1.0 + pan));
    }
    fade_edges(s, 0.001, 0.15);
    normalise(s, 0.25);
    return s;
}

// A held lead for long notes: a square-ish tone with vibrato, slowly fading.
sound lead(int midi) {
    const double seconds = 2.0;
    sound s(seconds);
    const double hz = note_hz(midi);
    double phase = 0.0, lp = 0.0;
    const double a = 1.0 - std::exp(-2.0 * PI * 2500.0 / RATE);
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        // The vibrato reaches 0.6% either way, 5.5 times a second, and grows in over the first 0.4
        // s so that the note starts steady.
        const double vib = 1.0 + 0.006 * std::sin(2.0 * PI * 5.5 * t) * std::min(1.0, t / 0.4);
        phase += hz * vib / RATE;
        double sq = 0.0;
        // Only the odd harmonics from 1 to 9 are summed, which is what gives a square wave its
        // shape.
        for (int h = 1; h <= 9; h += 2) sq += std::sin(2.0 * PI * h * phase) / h;
        lp += a * (sq - lp);
        const double env = std::min(1.0, t / 0.02) * (0.35 + 0.65 * std::exp(-t * 1.2));
        const double v = lp * env;
        s.add(i, v * 0.9, v);
    }
    fade_edges(s, 0.001, 0.3);
    normalise(s, 0.21);
    return s;
}

// A turntable-like scratch: a noisy tone swept down and back up.
sound scratch() {
    sound s(0.28);
    noise n;
    double phase = 0.0, lp = 0.0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        // The absolute sine peaks at 0.07 and 0.21 s and is zero at 0, 0.14 and 0.28 s, so the
        // tone goes from 150 up to 1050 Hz and back twice.
        const double sweep = std::fabs(std::sin(PI * t / 0.28 * 2.0));
        phase += (150.0 + 900.0 * sweep) / RATE;
        lp += 0.3 * (n.next() - lp);
        const double v = (soft_saw(phase, 6) * 0.7 + lp * 0.6) * std::exp(-t * 4.0);
        s.add(i, v, v);
    }
    fade_edges(s, 0.002, 0.03);
    normalise(s, 0.25);
    return s;
}

////////////////////////////////////////////////////////////////////////////////
// Output

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool write_wav(const std::string& path, const sound& s) {
    // Every float becomes one 16-bit sample, hence two bytes each.
    const uint32_t data_bytes = static_cast<uint32_t>(s.lr.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);            // PCM
    put16(out, 2);            // stereo
    put32(out, RATE);
    put32(out, RATE * 4);     // bytes per second
    put16(out, 4);            // bytes per frame
    put16(out, 16);           // bits per sample
    out += "data";
    put32(out, data_bytes);
    for (float v : s.lr) {
        const double clipped = std::clamp(static_cast<double>(v), -1.0, 1.0);
        // Scaling by 32767 keeps both ends in range: -1.0 becomes -32767. Going through int16_t to
        // uint16_t preserves the sign bits for put16.
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767.0))));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the condition, so the file is closed even after a short write; an
    // error while flushing buffered data shows up only here.
    return std::fclose(f) == 0 && ok;
}

struct sound_file {
    const char* name;
    // Called when main reaches the entry, so one sound at a time is held in memory.
    std::function<sound()> make;
};

// MIDI numbers: A1 33, C2 36, F1 29, G1 31; A3 57 ... A4 69, C5 72.
const std::vector<sound_file> SOUNDS = {
    {"kick.wav", kick},
    {"snare.wav", snare},
    {"hat.wav", [] { return metal(0.09, 55.0, 0.14, -0.2); }},
    {"openhat.wav", [] { return metal(0.4, 9.0, 0.13, 0.2); }},
    {"crash.wav", [] { return metal(1.8, 2.2, 0.19, 0.0); }},
    {"pad_am.wav", [] { return pad({57, 60, 64, 69}); }},
    {"pad_f.wav", [] { return pad({53, 57, 60, 65}); }},
    {"pad_c.wav", [] { return pad({55, 60, 64, 67}); }},
    {"pad_g.wav", [] { return pad({55, 59, 62, 67}); }},
    {"bass_a.wav", [] { return bass(33); }},
    {"bass_f.wav", [] { return bass(29); }},
    {"bass_c.wav", [] { return bass(36); }},
    {"bass_g.wav", [] { return bass(31); }},
    {"key_a4.wav", [] { return pluck(69, -0.3); }},
    {"key_c5.wav", [] { return pluck(72, -0.2); }},
    {"key_d5.wav", [] { return pluck(74, -0.1); }},
    {"key_e5.wav", [] { return pluck(76, 0.0); }},
    {"key_g5.wav", [] { return pluck(79, 0.1); }},
    {"key_a5.wav", [] { return pluck(81, 0.2); }},
    {"key_c6.wav", [] { return pluck(84, 0.3); }},
    {"lead_e5.wav", [] { return lead(76); }},
    {"lead_g5.wav", [] { return lead(79); }},
    {"lead_a5.wav", [] { return lead(81); }},
    {"lead_c6.wav", [] { return lead(84); }},
    {"scratch.wav", scratch},
};

} // namespace

int main(int argc, char** argv) {
    // A wrong call exits with 2, to tell it apart from the 1 of a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argc > 0 ? argv[0] : "make_sounds");
        return 2;
    }
    const std::string dir = argv[1];
    for (const sound_file& f : SOUNDS) {
        const std::string path = dir + "/" + f.name;
        // The directory must already exist, as fopen doesn't create it. The first failure ends the
        // run, and files written before it stay.
        if (!write_wav(path, f.make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
