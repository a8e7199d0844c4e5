// Sound decoding: fixtures of the formats SDL_mixer's own loader gets wrong
// are made at test time with sox and ffmpeg, decoded into mixer chunks and
// measured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "resources/sound_decode.h"
#include "test_mixer.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The shell's own lookup decides: exit status 0 means the tool is on the PATH, and its output is
// thrown away. Tests call this first and skip when a fixture tool is absent, so a machine without
// sox or ffmpeg reports skips and not failures.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Shared by every counted stream in the process, because the close hook is a plain function with
// no state of its own. Set it to 0 before each load, or the count of the previous row carries
// over.
int close_count = 0;
// Stands in for the stream's own close hook, so it has to release the SDL_RWops itself. The bytes
// behind the stream belong to the caller's vector and are left alone.
int counting_close(SDL_RWops* rw) {
    ++close_count;
    SDL_FreeRW(rw);
    return 0;
}

// A stream over the file's bytes that counts how often it is closed.
SDL_RWops* counted_stream(const std::vector<char>& bytes) {
    // SDL reads straight from the vector's memory without copying it, so bytes must outlive the
    // stream and must not be resized while it is open.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    rw->close = counting_close;
    return rw;
}

std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mixer is opened once for the whole suite, while googletest builds a new fixture object, and
// with it a new scratch_dir, for each test.
class SoundDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        open_test_mixer();
    }
    static void TearDownTestSuite() {
        close_test_mixer();
    }
    // Must stay declared before dir: members are initialised in declaration order, and dir reads
    // scratch.path.
    scratch_dir scratch{"sound"};
    fs::path dir = scratch.path;
};

struct chunk_figures {
    double ms;
    int peak_left, peak_right;
};

chunk_figures measure(const Mix_Chunk* chunk) {
    const auto* s = reinterpret_cast<const Sint16*>(chunk->abuf);
    // Stereo 16-bit sound at 44100 Hz takes 44100 * 4 = 176400 bytes a second, or 176.4 a
    // millisecond, so 88200 bytes measure 500 ms. The figure is right only for chunks in that
    // format.
    chunk_figures f{chunk->alen / 176.4, 0, 0};
    // alen counts bytes, and half of it is the number of samples. The loop takes a left and right
    // pair at a time; testing i + 1 keeps it inside the buffer, and an empty chunk leaves both
    // peaks at 0.
    for (Uint32 i = 0; i + 1 < chunk->alen / 2; i += 2) {
        // Widening to int first lets -32768 become 32768, which a Sint16 cannot hold.
        f.peak_left = std::max(f.peak_left, std::abs(static_cast<int>(s[i])));
        f.peak_right = std::max(f.peak_right, std::abs(static_cast<int>(s[i + 1])));
    }
    return f;
}

TEST_F(SoundDecode, FormatsAndRatesKeepTheirLength) {
    if (!have("sox") || !have("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg make the fixtures";
    struct row {
        const char* what;
        const char* file;
        const char* command; // %s is the output path
        double ms;
        double tolerance_ms;
        // True where the source has a single channel, so that both sides of the chunk must be
        // identical.
        bool mono;
    };
    // An MP3 decoder may keep some of the encoder's padding: 30 ms are allowed
    // (libsndfile's decoder honours the LAME tag and measured exactly 500 ms
    // here). SDL_mixer's own loader made the 48 kHz WAV last 1088 ms.
    const row rows[] = {
        {"48 kHz OGG", "a.ogg", "sox -V1 -n -r 48000 -c 2 %s synth 0.5 sine 440", 500, 3, false},
        {"48 kHz WAV", "b.wav", "sox -V1 -n -r 48000 -b 16 -c 2 %s synth 1.0 sine 440", 1000, 3, false},
        {"24-bit WAV", "c.wav", "sox -V1 -n -r 44100 -b 24 -c 2 %s synth 0.3 sine 440", 300, 3, false},
        {"8-bit mono 22050 Hz WAV", "d.wav", "sox -V1 -n -r 22050 -b 8 -c 1 %s synth 0.4 sine 440", 400, 3, true},
        {"6 channels at 96 kHz", "e.wav", "sox -V1 -n -r 96000 -b 16 -c 6 %s synth 0.25 sine 440", 250, 3, false},
        {"MP3", "f.mp3",
         "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 "
         "-c:a libmp3lame -b:a 128k %s", 500, 30, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::path out = dir / r.file;
        char command[512];
        // The row's command is itself the format string, so it must hold exactly one %s and no
        // other conversion.
        std::snprintf(command, sizeof command, r.command, out.c_str());
        ASSERT_EQ(std::system(command), 0) << command;
        std::vector<char> bytes = read_file(out);
        close_count = 0;
        Mix_Chunk* chunk = load_sound_chunk(counted_stream(bytes));
        // Checked before the assertion on the chunk, so a failed load still reports whether the
        // stream was closed.
        EXPECT_EQ(close_count, 1);
        ASSERT_NE(chunk, nullptr);
        chunk_figures f = measure(chunk);
        // Catches samples that kept their old rate: one second at 48 kHz is 48000 frames, or
        // 192000 bytes, which would measure 192000 / 176.4 = 1088 ms and not 1000.
        EXPECT_NEAR(f.ms, r.ms, r.tolerance_ms);
        EXPECT_GT(f.peak_left, 2000) << "silent";
        // The right side has its own check, since a mono source written to the left only would
        // pass the one above.
        EXPECT_GT(f.peak_right, 2000) << "silent";
        if (r.mono) {
            const auto* s = reinterpret_cast<const Sint16*>(chunk->abuf);
            bool same = true;
            for (Uint32 i = 0; i + 1 < chunk->alen / 2; i += 2) same = same && s[i] == s[i + 1];
            EXPECT_TRUE(same) << "mono is the same on both sides";
        }
        Mix_FreeChunk(chunk);
    }
}

// 16-bit samples at the mixer's rate pass through unchanged, and a full-scale
// float WAV beyond 1.0 is clipped, not wrapped around.
TEST_F(SoundDecode, SamplesExactAndClipped) {
    if (!have("sox")) GTEST_SKIP() << "sox makes the fixtures";
    fs::path raw = dir / "in.raw", wav = dir / "in.wav", loud = dir / "loud.wav";
    // Four stereo frames. The two extremes and the values next to zero show up scaling, rounding
    // or added dither that a tone would hide.
    const std::vector<Sint16> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 77};
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before sox opens it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(Sint16)));
    // Raw input has no header, so rate, encoding, width, channels and byte order are all spelled
    // out for sox.
    std::string conv = "sox -V1 -t raw -r 44100 -e signed-integer -b 16 -c 2 -L " + raw.string() + " " +
                       wav.string();
    ASSERT_EQ(std::system(conv.c_str()), 0);
    Mix_Chunk* chunk = load_sound_chunk(SDL_RWFromFile(wav.c_str(), "rb"));
    ASSERT_NE(chunk, nullptr);
    // Eight samples make 16 bytes. This has to be an assertion that stops the test, because the
    // comparison below reads that many samples from the chunk.
    ASSERT_EQ(chunk->alen, samples.size() * 2);
    EXPECT_EQ(std::vector<Sint16>(reinterpret_cast<Sint16*>(chunk->abuf),
                                  reinterpret_cast<Sint16*>(chunk->abuf) + samples.size()),
              samples);
    Mix_FreeChunk(chunk);

    std::string boost = "sox -V1 -n -r 44100 -e floating-point -b 32 -c 2 " + loud.string() +
                        " synth 0.1 square 100 vol 2.0";
    ASSERT_EQ(std::system(boost.c_str()), 0);
    chunk = load_sound_chunk(SDL_RWFromFile(loud.c_str(), "rb"));
    ASSERT_NE(chunk, nullptr);
    const auto* s = reinterpret_cast<const Sint16*>(chunk->abuf);
    int low = 0, high = 0;
    for (Uint32 i = 0; i < chunk->alen / 2; ++i) {
        // Counts only samples exactly at the limits. A tenth of a second of stereo is 8820 samples
        // and a square wave spends about half of them at each end, so 1000 is a loose lower bound.
        low += s[i] == -32768;
        high += s[i] == 32767;
    }
    EXPECT_GT(low, 1000);
    EXPECT_GT(high, 1000);
    Mix_FreeChunk(chunk);
}

// What neither decoder reads gives no chunk; either way the stream is closed
// exactly once.
TEST_F(SoundDecode, UnreadableInputClosesOnce) {
    struct row { const char* what; std::vector<char> bytes; };
    const row rows[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"a RIFF header and nothing else", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<char> bytes = r.bytes;
        bytes.push_back(0); // SDL_RWFromConstMem wants a valid pointer
        close_count = 0;
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(r.bytes.size()));
        rw->close = counting_close;
        EXPECT_EQ(load_sound_chunk(rw), nullptr);
        EXPECT_EQ(close_count, 1);
    }
    // With no stream there is nothing to close, and the result is the same null as for unreadable
    // input.
    EXPECT_EQ(load_sound_chunk(nullptr), nullptr);
}

// A WAV that holds no samples is an empty sound: a chunk of no bytes.
TEST_F(SoundDecode, EmptyWavIsAnEmptyChunk) {
    if (!have("sox")) GTEST_SKIP() << "sox makes the fixtures";
    fs::path wav = dir / "empty.wav";
    // Trimming to a length of zero makes sox write a valid header with no samples after it.
    ASSERT_EQ(std::system(("sox -V1 -n -r 44100 -b 16 -c 2 " + wav.string() + " trim 0 0").c_str()), 0);
    std::vector<char> bytes = read_file(wav);
    close_count = 0;
    Mix_Chunk* chunk = load_sound_chunk(counted_stream(bytes));
    EXPECT_EQ(close_count, 1);
    // An empty sound must stay distinct from a failed load, which returns null.
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->alen, 0u);
    Mix_FreeChunk(chunk);
}

// Files libsndfile cannot read are decoded with FFmpeg, at the mixer's rate.
TEST_F(SoundDecode, WhatLibsndfileCannotReadFFmpegDecodes) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixtures";
    struct row { const char* what; const char* file; const char* codec; };
    const row rows[] = {
        {"AAC in MP4 at 48 kHz", "a.m4a", "-c:a aac -ar 48000"},
        {"AC-3", "b.ac3", "-c:a ac3 -ar 48000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::path out = dir / r.file;
        std::string command = std::string("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=0.5 ") +
                              r.codec + " " + out.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<char> bytes = read_file(out);
        close_count = 0;
        Mix_Chunk* chunk = load_sound_chunk(counted_stream(bytes));
        EXPECT_EQ(close_count, 1);
        ASSERT_NE(chunk, nullptr);
        chunk_figures f = measure(chunk);
        // An AAC frame is 1024 samples, about 21 ms at 48 kHz, and an AC-3 frame is 1536, or 32
        // ms, so the tolerance covers at least one whole frame of padding.
        EXPECT_NEAR(f.ms, 500, 60); // encoders pad a little
        EXPECT_GT(f.peak_left, 2000);
        EXPECT_GT(f.peak_right, 2000);
        Mix_FreeChunk(chunk);
    }
}

// Damaged MP3s load what can be read, or nothing, without a word of the
// decoder's own on the console (the loader gives the warning).
TEST_F(SoundDecode, DamagedMp3sKeepQuiet) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the fixture";
    fs::path mp3 = dir / "a.mp3";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame " +
                           mp3.string()).c_str()), 0);
    std::vector<char> damaged = read_file(mp3);
    // The first 400 bytes stay intact, then every 97th byte changes. None can map to itself: 7x +
    // 13 = x modulo 256 would need 6x, an even number, to equal an odd one.
    for (size_t i = 400; i < damaged.size(); i += 97) damaged[i] = static_cast<char>(damaged[i] * 7 + 13);
    std::vector<char> frame_then_noise = {'\xff', '\xfb', '\x90', '\x00'};
    // A formula in place of random numbers gives the same bytes on every run, so a failure can be
    // repeated.
    for (int i = 0; i < 3000; ++i) frame_then_noise.push_back(static_cast<char>(i * 131 + 7));
    // A complete ten-byte ID3 tag header with a size of zero, so the noise begins where the audio
    // should.
    std::vector<char> id3_then_noise = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3000; ++i) id3_then_noise.push_back(static_cast<char>(i * 31 + 3));
    for (const std::vector<char>* bytes : {&damaged, &frame_then_noise, &id3_then_noise}) {
        // googletest captures at the level of file descriptors, so text printed by C libraries is
        // seen too. Each capture must be fetched before the next round starts another.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        Mix_Chunk* chunk = load_sound_chunk(counted_stream(*bytes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Either result is accepted here; only the silence is tested.
        if (chunk) Mix_FreeChunk(chunk);
    }
}

// A WAV header, field by field, and data bytes.
struct wav_header {
    // The defaults describe a valid file: mono, 16-bit, 44100 Hz, 4000 bytes or 2000 frames. A row
    // overrides just the fields it tests, and designated initialisers must keep the order of
    // declaration.
    Uint16 format = 1; // PCM; 0x11 is IMA ADPCM
    Uint16 channels = 1;
    Uint32 rate = 44100;
    Uint16 block_align = 2;
    Uint16 bits = 16;
    Uint32 data_bytes = 4000;
};

// Writes the fields as given without checking them against each other, which is what lets the rows
// below build contradictory headers.
std::vector<char> make_wav(const wav_header& h) {
    std::vector<char> b;
    // Low byte first whatever the host's byte order, as WAV requires: 44100 is 0xAC44 and goes out
    // through u32 as 44 AC 00 00.
    auto u16 = [&](Uint32 v) { b.push_back(char(v & 0xff)); b.push_back(char(v >> 8 & 0xff)); };
    auto u32 = [&](Uint32 v) { u16(v & 0xffff); u16(v >> 16); };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const bool adpcm = h.format == 0x11;
    tag("RIFF");
    // The RIFF size counts what follows this field: the WAVE tag, the fmt chunk with its 8-byte
    // header, and the data chunk with its own. The defaults give 4 + 8 + 16 + 8 + 4000 = 4036, in
    // a file of 4044 bytes.
    u32(4 + 8 + (adpcm ? 20 : 16) + 8 + h.data_bytes);
    tag("WAVE");
    tag("fmt ");
    u32(adpcm ? 20 : 16);
    u16(h.format);
    u16(h.channels);
    u32(h.rate);
    // The product is formed in 64 bits and cut to its low 32, so a rate of 2^32-1 with 2-byte
    // blocks is written as 4294967294.
    u32(static_cast<Uint32>(static_cast<uint64_t>(h.rate) * h.block_align));
    u16(h.block_align);
    u16(h.bits);
    if (adpcm) {
        u16(2);   // extra bytes
        // Fits a mono block of 256 bytes: 4 bytes of header hold the first sample and the other
        // 252 hold two each, 252 * 2 + 1 = 505. It stays the same for rows with other blocks or
        // channels.
        u16(505); // samples per block
    }
    tag("data");
    u32(h.data_bytes);
    for (Uint32 i = 0; i < h.data_bytes; ++i) b.push_back(static_cast<char>((i * 37) & 0xff));
    return b;
}

// Headers that crash SDL's own WAV loader (rates of 0 to 86 Hz, no channels,
// IMA ADPCM blocks of 0 bytes) and the values around them: each loads or
// gives no chunk, and none brings the process down.
TEST_F(SoundDecode, HostileWavHeadersLoadOrFailCleanly) {
    // EITHER leaves the result open: such a row still demands that the load returns and closes the
    // stream once.
    enum outcome { LOADS, FAILS, EITHER };
    struct row { const char* what; wav_header h; outcome expected; };
    // Fields a row does not name keep their valid defaults, so the rate rows differ from a good
    // file in the rate alone. Rows expected to load with more channels also raise the block align
    // to match, 8 * 2 = 16 for eight channels.
    const row rows[] = {
        {"PCM mono 16-bit at 50 Hz", {.rate = 50}, FAILS},
        {"PCM with 0 channels", {.channels = 0}, FAILS},
        {"IMA ADPCM, block align 0", {.format = 0x11, .block_align = 0, .bits = 4}, EITHER},
        {"rate 0", {.rate = 0}, FAILS},
        {"rate 1", {.rate = 1}, FAILS},
        {"rate 86", {.rate = 86}, FAILS},
        {"rate 87", {.rate = 87}, FAILS},
        {"rate 192000", {.rate = 192000}, LOADS},
        {"rate 100 MHz", {.rate = 100000000}, FAILS},
        {"rate 2^31-1", {.rate = 2147483647u}, FAILS},
        {"rate 2^32-1", {.rate = 4294967295u}, FAILS},
        {"1 channel", {.channels = 1}, LOADS},
        {"2 channels", {.channels = 2, .block_align = 4}, LOADS},
        {"8 channels", {.channels = 8, .block_align = 16}, LOADS},
        {"65535 channels", {.channels = 65535, .block_align = 65535}, EITHER},
        {"65535 channels, block align 2", {.channels = 65535}, EITHER},
        {"block align 0", {.block_align = 0}, EITHER},
        {"bits 0", {.bits = 0}, EITHER},
        {"bits 7", {.bits = 7}, EITHER},
        {"bits 64", {.block_align = 8, .bits = 64}, EITHER},
        {"IMA ADPCM, 0 channels", {.format = 0x11, .channels = 0, .block_align = 256, .bits = 4}, FAILS},
        {"IMA ADPCM at 50 Hz", {.format = 0x11, .rate = 50, .block_align = 256, .bits = 4}, FAILS},
        {"IMA ADPCM, 65535 channels", {.format = 0x11, .channels = 65535, .block_align = 256, .bits = 4}, EITHER},
        {"no data", {.data_bytes = 0}, EITHER},
        {"data size beyond the file", {.data_bytes = 4000}, LOADS},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<char> bytes = make_wav(r.h);
        // Chosen by the row's text, so renaming the row must be done here too; otherwise the file
        // stays whole and the row still passes. After the cut the header declares 4000 bytes and
        // 3000 remain.
        if (std::string(r.what) == "data size beyond the file") bytes.resize(bytes.size() - 1000);
        close_count = 0;
        Mix_Chunk* chunk = load_sound_chunk(counted_stream(bytes));
        EXPECT_EQ(close_count, 1);
        if (r.expected == LOADS) {
            EXPECT_NE(chunk, nullptr);
        } else if (r.expected == FAILS) {
            EXPECT_EQ(chunk, nullptr);
        }
        if (chunk) Mix_FreeChunk(chunk);
    }
}

} // namespace
