// The benchmarks' sounds: a 16-bit stereo WAV of a decaying tone, written to
// a file, so loading has real files to decode.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

inline void write_wav(const std::filesystem::path& p, int rate, int frames, double freq) {
    std::string b;
    b.reserve(44 + static_cast<size_t>(frames) * 4);
    auto u16 = [&](unsigned v) { b += char(v & 0xff); b += char(v >> 8 & 0xff); };
    auto u32 = [&](unsigned v) { u16(v & 0xffff); u16(v >> 16); };
    b += "RIFF";
    u32(36 + static_cast<unsigned>(frames) * 4);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<unsigned>(rate));
    u32(static_cast<unsigned>(rate) * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(static_cast<unsigned>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto v = static_cast<int>(12000 * std::sin(2 * M_PI * freq * t) * std::exp(-2 * t));
        u16(static_cast<unsigned>(v) & 0xffff);
        u16(static_cast<unsigned>(v) & 0xffff);
    }
    std::ofstream(p, std::ios::binary) << b;
}
