// Sound decoding: libsndfile over an SDL_RWops, conversion to stereo, sample
// rate conversion with libsamplerate, 16-bit samples kept in sound_decode.
// SDL_mixer's own loader rejects MP3 and 24-bit WAV and converts rates only
// by powers of two (a 48 kHz sound would play 8.8 % slow).
#include "resources/sound_decode.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

constexpr sf_count_t BLOCK_FRAMES = 4096;
constexpr long OUT_BLOCK_FRAMES = 8192;
// Longest sound decoded; the rest of a longer (or absurdly declared) file is
// dropped so that a broken header cannot take all memory.
constexpr double MAX_SECONDS = 20 * 60;

////////////////////////////////////////////////////////////////////////////////
// libsndfile reads through the SDL stream.

SDL_RWops* rw_of(void* user) { return static_cast<SDL_RWops*>(user); }

sf_count_t vio_get_filelen(void* user) {
    SDL_RWops* rw = rw_of(user);
    int cur = SDL_RWtell(rw);
    int end = SDL_RWseek(rw, 0, RW_SEEK_END);
    SDL_RWseek(rw, cur, RW_SEEK_SET);
    return end;
}

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    if (offset < INT_MIN || offset > INT_MAX) return -1;
    int w = whence == SEEK_CUR ? RW_SEEK_CUR : whence == SEEK_END ? RW_SEEK_END : RW_SEEK_SET;
    return SDL_RWseek(rw_of(user), static_cast<int>(offset), w);
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    if (count > INT_MAX) count = INT_MAX;
    int got = SDL_RWread(rw_of(user), ptr, 1, static_cast<int>(count));
    return got < 0 ? 0 : got;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) { return SDL_RWtell(rw_of(user)); }

struct sndfile_closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct src_closer {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};
struct rw_closer {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};

////////////////////////////////////////////////////////////////////////////////
// Samples

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

Sint16 to_s16(float v) {
    float s = v * 32768.0f;
    if (s <= -32768.0f) return -32768;
    if (s >= 32767.0f) return 32767;
    return static_cast<Sint16>(std::lrintf(s));
}

// Interleaved frames of any channel count to stereo: mono is doubled, more
// channels keep the first two.
void to_stereo(const float* in, sf_count_t frames, int channels, std::vector<float>& out) {
    out.resize(static_cast<size_t>(frames) * 2);
    for (sf_count_t f = 0; f < frames; ++f) {
        const float* frame = in + f * channels;
        float l = finite_or_zero(frame[0]);
        float r = channels > 1 ? finite_or_zero(frame[1]) : l;
        out[static_cast<size_t>(f) * 2] = l;
        out[static_cast<size_t>(f) * 2 + 1] = r;
    }
}

void append_s16(const float* stereo, long frames, std::vector<Sint16>& out) {
    for (long i = 0; i < frames * 2; ++i) out.push_back(static_cast<Sint16>(SDL_SwapLE16(to_s16(stereo[i]))));
}

// Feeds one block (or, with eof, the flush) through the converter.
bool resample_block(SRC_STATE* src, const std::vector<float>& stereo, long frames, bool eof,
                    double ratio, std::vector<float>& outbuf, std::vector<Sint16>& out) {
    SRC_DATA d{};
    d.data_in = stereo.data();
    d.input_frames = frames;
    d.data_out = outbuf.data();
    d.output_frames = OUT_BLOCK_FRAMES;
    d.end_of_input = eof ? 1 : 0;
    d.src_ratio = ratio;
    for (;;) {
        if (src_process(src, &d) != 0) return false;
        append_s16(outbuf.data(), d.output_frames_gen, out);
        d.data_in += d.input_frames_used * 2;
        d.input_frames -= d.input_frames_used;
        if (d.input_frames > 0) continue;
        if (!eof || d.output_frames_gen == 0) return true;
    }
}

// The whole file as 16-bit stereo at rate; nothing when it cannot be converted.
std::optional<std::vector<Sint16>> decode(SNDFILE* sf, const SF_INFO& info, int rate) {
    double ratio = static_cast<double>(rate) / info.samplerate;
    bool convert = info.samplerate != rate;
    if (convert && !src_is_valid_ratio(ratio)) return std::nullopt;
    std::unique_ptr<SRC_STATE, src_closer> src;
    if (convert) {
        int err = 0;
        src.reset(src_new(SRC_SINC_FASTEST, 2, &err));
        if (!src) return std::nullopt;
    }
    auto max_frames = static_cast<sf_count_t>(MAX_SECONDS * info.samplerate);
    std::vector<float> in(static_cast<size_t>(BLOCK_FRAMES) * static_cast<size_t>(info.channels));
    std::vector<float> stereo, outbuf(static_cast<size_t>(OUT_BLOCK_FRAMES) * 2);
    std::vector<Sint16> out;
    for (sf_count_t done = 0;;) {
        sf_count_t want = std::min(BLOCK_FRAMES, max_frames - done);
        sf_count_t n = want > 0 ? sf_readf_float(sf, in.data(), want) : 0;
        if (n <= 0) break;
        done += n;
        to_stereo(in.data(), n, info.channels, stereo);
        if (!convert) append_s16(stereo.data(), static_cast<long>(n), out);
        else if (!resample_block(src.get(), stereo, static_cast<long>(n), false, ratio, outbuf, out))
            return std::nullopt;
    }
    if (convert && !resample_block(src.get(), stereo, 0, true, ratio, outbuf, out))
        return std::nullopt;
    return out;
}

Mix_Chunk* chunk_of(std::vector<Sint16> samples) {
    auto bytes = samples.size() * sizeof(Sint16);
    if (bytes > UINT32_MAX) return nullptr;
    Mix_Chunk* chunk =
        Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples.data()), static_cast<Uint32>(bytes));
    // Moving the vector keeps its buffer where the chunk points.
    if (chunk) sound_decode.buffers.push_back(std::move(samples));
    return chunk;
}

} // namespace

Mix_Chunk* load_sound_chunk(SDL_RWops* rw) {
    if (!rw) return nullptr;
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels)) {
        SDL_RWclose(rw);
        return nullptr;
    }
    if (format != AUDIO_S16LSB || channels != 2) return Mix_LoadWAV_RW(rw, 1);

    int start = SDL_RWtell(rw);
    std::optional<std::vector<Sint16>> samples;
    {
        SF_VIRTUAL_IO io = {vio_get_filelen, vio_seek, vio_read, vio_write, vio_tell};
        SF_INFO info{};
        std::unique_ptr<SNDFILE, sndfile_closer> sf(sf_open_virtual(&io, SFM_READ, &info, rw));
        if (sf && info.channels > 0 && info.samplerate > 0) samples = decode(sf.get(), info, rate);
    }
    // An empty sound goes to SDL_mixer too, so that it behaves as it always did.
    if (!samples || samples->empty()) {
        SDL_RWseek(rw, start, RW_SEEK_SET);
        return Mix_LoadWAV_RW(rw, 1);
    }
    std::unique_ptr<SDL_RWops, rw_closer> closer(rw);
    return chunk_of(std::move(*samples));
}
