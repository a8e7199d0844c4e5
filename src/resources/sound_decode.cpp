// Sound decoding: libsndfile over an SDL_RWops, conversion to stereo, sample
// rate conversion with libsamplerate; what libsndfile cannot read is decoded
// with FFmpeg's libraries; 16-bit samples kept in sound_decode, charged to
// the chart's sound budget as they are decoded. SDL_mixer's
// own loader is never used: it rejects MP3 and 24-bit WAV, converts rates
// only by powers of two, and crashes on some WAV headers (rates below 87 Hz,
// no channels, ADPCM blocks of 0 bytes).
#include "resources/sound_decode.h"

#include <samplerate.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/env_number.h"
#include "platform/errors.h"

namespace {

constexpr sf_count_t BLOCK_FRAMES = 4096;
constexpr long OUT_BLOCK_FRAMES = 8192;
// Longest sound decoded; the rest of a longer (or absurdly declared) file is
// dropped so that a broken header cannot take all memory.
constexpr double MAX_SECONDS = 20 * 60;
// Rates are converted by at most this factor either way (libsamplerate's own
// limit); a sound declared at 50 Hz or at 2^31 Hz is no sound.
constexpr double MAX_RATIO = 256.0;
// Longest time one file may take to decode with FFmpeg, so that a hostile
// file cannot hang the loading.
constexpr auto MAX_DECODE_TIME = std::chrono::seconds(30);
constexpr int AVIO_BUFFER = 1 << 16;
// The demuxers FFmpeg may read a sound with: the sound files charts name
// (and files misnamed as them). Playlists, manifests, network sessions and
// other files that name further files or addresses (concat, hls, dash, sdp,
// rtp, rtsp, tee and the like) are never probed for.
constexpr const char* SOUND_FORMATS = "wav,w64,mp3,ogg,flac,aac,ac3,eac3,mov,asf,matroska,aiff";
// The only reading is through the custom I/O: no protocol is named "none".
constexpr const char* NO_PROTOCOLS = "none";
constexpr int64_t BYTES_PER_FRAME = 2 * sizeof(Sint16);

// libsndfile keeps the error text of a failed open in one global buffer:
// opens on several threads at once take turns.
std::mutex sndfile_open_mutex;

bool stopping() { return sound_decode.stopping.load(std::memory_order_relaxed); }

////////////////////////////////////////////////////////////////////////////////
// The budget: each sound's samples are charged as they grow; a sound that
// would pass the budget stops decoding and is dropped.

struct budget_share {
    sound_budget* budget; // null: no bound
    size_t ticket;        // this sound's place in the order of first charges
    int64_t held = 0;
    bool refused = false; // a charge did not fit
    bool kept = false;
    bool turn_passed = false;

    budget_share(sound_budget* b, size_t t) : budget(b), ticket(t) {}
    budget_share(const budget_share&) = delete;
    budget_share& operator=(const budget_share&) = delete;
    ~budget_share() {
        if (!budget) return;
        pass_turn();
        if (!kept) budget->used -= held;
    }

    // The first charge of each sound waits until those before it have made
    // theirs; a sound that is never charged passes its turn when it is done.
    void pass_turn() {
        if (turn_passed || ticket == NO_TICKET) return;
        turn_passed = true;
        std::unique_lock lock(budget->turn_mutex);
        while (budget->turn != ticket && !stopping())
            budget->turn_passed.wait_for(lock, std::chrono::milliseconds(10));
        budget->turn = ticket + 1;
        budget->turn_passed.notify_all();
    }

    // Makes the share at least bytes; false (and refused) when the budget
    // has no room for it.
    bool cover(int64_t bytes) {
        if (!budget) return true;
        bool first = !turn_passed && ticket != NO_TICKET;
        if (first) wait_for_turn();
        bool ok = charge(bytes);
        if (first) pass_turn();
        return ok;
    }

    void wait_for_turn() {
        std::unique_lock lock(budget->turn_mutex);
        while (budget->turn != ticket && !stopping())
            budget->turn_passed.wait_for(lock, std::chrono::milliseconds(10));
    }

    bool charge(int64_t bytes) {
        if (bytes <= held) return true;
        int64_t more = bytes - held;
        int64_t used = budget->used.load();
        do {
            if (used + more > budget->limit_bytes) {
                refused = true;
                return false;
            }
        } while (!budget->used.compare_exchange_weak(used, used + more));
        held = bytes;
        return true;
    }

    // The samples are kept: the share becomes exactly their size.
    void keep(int64_t bytes) {
        if (!budget) return;
        pass_turn();
        budget->used += bytes - held;
        held = bytes;
        kept = true;
    }
};

int64_t bytes_of(const std::vector<Sint16>& v) { return static_cast<int64_t>(v.capacity() * sizeof(Sint16)); }

bool convertible_rate(int from, int to) {
    if (from <= 0) return false;
    double ratio = static_cast<double>(to) / from;
    return ratio <= MAX_RATIO && ratio >= 1.0 / MAX_RATIO;
}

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
    if (count <= 0 || stopping()) return 0;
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

// Room for count more samples. The buffer grows by half at a time, but not
// beyond most (the longest sound kept) unless count needs it, so that its
// capacity, which the sound budget pays for, stays near what it holds.
void make_room(std::vector<Sint16>& out, size_t count, size_t most) {
    size_t need = out.size() + count;
    if (need <= out.capacity()) return;
    size_t grown = std::min(out.capacity() + out.capacity() / 2, most);
    out.reserve(std::max(need, grown));
}

void append_s16(const float* stereo, long frames, std::vector<Sint16>& out, size_t most) {
    make_room(out, static_cast<size_t>(frames) * 2, most);
    for (long i = 0; i < frames * 2; ++i) out.push_back(static_cast<Sint16>(SDL_SwapLE16(to_s16(stereo[i]))));
}

// Feeds one block (or, with eof, the flush) through the converter.
bool resample_block(SRC_STATE* src, const std::vector<float>& stereo, long frames, bool eof,
                    double ratio, std::vector<float>& outbuf, std::vector<Sint16>& out, size_t most) {
    SRC_DATA d{};
    d.data_in = stereo.data();
    d.input_frames = frames;
    d.data_out = outbuf.data();
    d.output_frames = OUT_BLOCK_FRAMES;
    d.end_of_input = eof ? 1 : 0;
    d.src_ratio = ratio;
    for (;;) {
        if (src_process(src, &d) != 0) return false;
        append_s16(outbuf.data(), d.output_frames_gen, out, most);
        d.data_in += d.input_frames_used * 2;
        d.input_frames -= d.input_frames_used;
        if (d.input_frames > 0) continue;
        if (!eof || d.output_frames_gen == 0) return true;
    }
}

// Room for the frames a header declares, at the output rate and at most the
// longest sound kept, so that the samples are not copied as they grow. The
// budget has been charged for them already.
void reserve_output(std::vector<Sint16>& out, double frames, double ratio, size_t most) {
    double wanted = std::min(frames * ratio * 2, static_cast<double>(most)) + 128;
    if (wanted > 0) out.reserve(static_cast<size_t>(wanted));
}

// The samples of the longest sound kept at rate, with room for a block.
size_t most_samples(int rate) { return static_cast<size_t>(MAX_SECONDS * rate) * 2 + OUT_BLOCK_FRAMES * 2; }

// The bytes a header's length comes to at the output rate, at most
// max_seconds; 0 when the header gives no believable length.
int64_t declared_bytes(double frames, double ratio, double max_seconds, int rate) {
    if (!(frames > 0) || !(ratio > 0)) return 0;
    double out_frames = std::min(frames * ratio, max_seconds * rate);
    return static_cast<int64_t>(out_frames) * BYTES_PER_FRAME;
}

// The whole file as 16-bit stereo at rate; nothing when it cannot be converted.
std::optional<std::vector<Sint16>> decode(SNDFILE* sf, const SF_INFO& info, int rate, budget_share& share) {
    double ratio = static_cast<double>(rate) / info.samplerate;
    bool convert = info.samplerate != rate;
    if (convert && (!convertible_rate(info.samplerate, rate) || !src_is_valid_ratio(ratio))) return std::nullopt;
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
    // A header that declares more than the budget has left is refused
    // before anything is decoded (an hour of silence packs into a small FLAC).
    double frames = info.frames > 0 && info.frames < SF_COUNT_MAX ? static_cast<double>(info.frames) : 0;
    if (!share.cover(declared_bytes(frames, ratio, MAX_SECONDS, rate))) return std::nullopt;
    reserve_output(out, frames, ratio, most_samples(rate));
    for (sf_count_t done = 0;;) {
        if (stopping() || !share.cover(bytes_of(out))) return std::nullopt;
        sf_count_t want = std::min(BLOCK_FRAMES, max_frames - done);
        sf_count_t n = want > 0 ? sf_readf_float(sf, in.data(), want) : 0;
        if (n <= 0) break;
        done += n;
        to_stereo(in.data(), n, info.channels, stereo);
        if (!convert) append_s16(stereo.data(), static_cast<long>(n), out, most_samples(rate));
        else if (!resample_block(src.get(), stereo, static_cast<long>(n), false, ratio, outbuf, out,
                                 most_samples(rate)))
            return std::nullopt;
    }
    if (convert && !resample_block(src.get(), stereo, 0, true, ratio, outbuf, out, most_samples(rate)))
        return std::nullopt;
    if (!share.cover(bytes_of(out))) return std::nullopt;
    return out;
}

SNDFILE* open_sndfile(SF_VIRTUAL_IO& io, SF_INFO& info, SDL_RWops* rw) {
    std::lock_guard<std::mutex> lock(sndfile_open_mutex);
    return sf_open_virtual(&io, SFM_READ, &info, rw);
}

std::optional<std::vector<Sint16>> decode_with_sndfile(SDL_RWops* rw, int rate, budget_share& share) {
    SF_VIRTUAL_IO io = {vio_get_filelen, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, sndfile_closer> sf(open_sndfile(io, info, rw));
    if (!sf || info.channels <= 0 || info.samplerate <= 0) return std::nullopt;
    return decode(sf.get(), info, rate, share);
}

////////////////////////////////////////////////////////////////////////////////
// FFmpeg reads through the SDL stream too, and may open nothing else: a
// playlist or a reference file must not make it read other files or URLs.

using steady = std::chrono::steady_clock;

struct av_source {
    SDL_RWops* rw;
    steady::time_point deadline;
};

int av_read(void* opaque, uint8_t* buf, int size) {
    if (stopping()) return AVERROR_EXIT;
    if (size <= 0) return 0;
    int got = SDL_RWread(static_cast<av_source*>(opaque)->rw, buf, 1, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t av_seek(void* opaque, int64_t offset, int whence) {
    SDL_RWops* rw = static_cast<av_source*>(opaque)->rw;
    if (whence & AVSEEK_SIZE) return vio_get_filelen(rw);
    whence &= ~AVSEEK_FORCE;
    if (offset < INT_MIN || offset > INT_MAX) return -1;
    int w = whence == SEEK_CUR ? RW_SEEK_CUR : whence == SEEK_END ? RW_SEEK_END : RW_SEEK_SET;
    int at = SDL_RWseek(rw, static_cast<int>(offset), w);
    return at < 0 ? -1 : at;
}

int av_past_deadline(void* opaque) {
    return stopping() || steady::now() > static_cast<av_source*>(opaque)->deadline ? 1 : 0;
}

int av_refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// FFmpeg's own messages would land on the console; the loader warns instead.
void quiet_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct avio_closer {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct format_closer {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct codec_closer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct swr_closer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct packet_closer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct frame_closer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The decoder, the converter to 16-bit stereo at the mixer's rate, and the
// samples so far.
struct av_decoding {
    AVCodecContext* codec;
    SwrContext* swr;
    int rate;
    int64_t max_frames; // output frames kept at most
    std::vector<Sint16> out;
    std::vector<Sint16> block;

    // Converts count input frames (none with null data: the flush).
    bool convert(const uint8_t** data, int count) {
        int room = swr_get_out_samples(swr, count);
        if (room < 0) return false;
        block.resize(static_cast<size_t>(room) * 2 + 2);
        uint8_t* dst = reinterpret_cast<uint8_t*>(block.data());
        int got = swr_convert(swr, &dst, room, data, count);
        if (got < 0) return false;
        int64_t keep = std::min<int64_t>(got, max_frames - static_cast<int64_t>(out.size() / 2));
        if (keep > 0) make_room(out, static_cast<size_t>(keep) * 2, most_samples(rate));
        for (int64_t i = 0; i < keep * 2; ++i)
            out.push_back(static_cast<Sint16>(SDL_SwapLE16(block[static_cast<size_t>(i)])));
        return true;
    }

    bool full() const { return static_cast<int64_t>(out.size() / 2) >= max_frames; }
};

// Takes the frames the decoder has ready; false on a decoding error.
bool drain(av_decoding& d, AVFrame* frame) {
    for (;;) {
        int r = avcodec_receive_frame(d.codec, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        bool ok = d.convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (!ok) return false;
    }
}

std::unique_ptr<SwrContext, swr_closer> make_converter(const AVCodecContext* c, int rate) {
    AVChannelLayout in{};
    if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&c->ch_layout) == 0)
        av_channel_layout_default(&in, c->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &c->ch_layout) < 0)
        return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, rate, &in, c->sample_fmt,
                                c->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    std::unique_ptr<SwrContext, swr_closer> owned(swr);
    if (r < 0 || swr_init(swr) < 0) return nullptr;
    return owned;
}

// The first audio stream of the file as 16-bit stereo at rate.
std::optional<std::vector<Sint16>> decode_with_ffmpeg(SDL_RWops* rw, int rate, budget_share& share) {
    quiet_ffmpeg();
    av_source source{rw, steady::now() + MAX_DECODE_TIME};
    auto* buffer = static_cast<unsigned char*>(av_malloc(AVIO_BUFFER));
    if (!buffer) return std::nullopt;
    AVIOContext* raw_io = avio_alloc_context(buffer, AVIO_BUFFER, 0, &source, av_read, nullptr, av_seek);
    if (!raw_io) {
        av_free(buffer);
        return std::nullopt;
    }
    std::unique_ptr<AVIOContext, avio_closer> io(raw_io);
    AVFormatContext* raw_format = avformat_alloc_context();
    if (!raw_format) return std::nullopt;
    raw_format->pb = io.get();
    raw_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw_format->interrupt_callback = {av_past_deadline, &source};
    raw_format->io_open = av_refuse_open;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", SOUND_FORMATS, 0);
    av_dict_set(&options, "protocol_whitelist", NO_PROTOCOLS, 0);
    // avformat_open_input frees the context when it fails.
    int opened = avformat_open_input(&raw_format, nullptr, nullptr, &options);
    av_dict_free(&options); // the options it did not take
    if (opened < 0) return std::nullopt;
    std::unique_ptr<AVFormatContext, format_closer> format(raw_format);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;
    const AVCodec* decoder = nullptr;
    int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return std::nullopt;
    std::unique_ptr<AVCodecContext, codec_closer> codec(avcodec_alloc_context3(decoder));
    if (!codec ||
        avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return std::nullopt;
    if (codec->ch_layout.nb_channels <= 0 || !convertible_rate(codec->sample_rate, rate))
        return std::nullopt;
    auto swr = make_converter(codec.get(), rate);
    std::unique_ptr<AVPacket, packet_closer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, frame_closer> frame(av_frame_alloc());
    if (!swr || !packet || !frame) return std::nullopt;

    av_decoding d{codec.get(), swr.get(), rate, static_cast<int64_t>(MAX_SECONDS * rate), {}, {}};
    const AVStream* st = format->streams[stream];
    if (st->duration > 0 && st->time_base.den > 0) {
        double seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        if (!share.cover(declared_bytes(seconds * rate, 1.0, MAX_SECONDS, rate))) return std::nullopt;
        reserve_output(d.out, seconds, rate, most_samples(rate));
    }
    while (!d.full()) {
        if (av_past_deadline(&source) || !share.cover(bytes_of(d.out))) return std::nullopt;
        int r = av_read_frame(format.get(), packet.get());
        if (r < 0) break; // the end, or a file broken from here on: keep what was read
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as players do.
            if (avcodec_send_packet(codec.get(), packet.get()) >= 0 && !drain(d, frame.get())) {
                av_packet_unref(packet.get());
                return std::nullopt;
            }
        }
        av_packet_unref(packet.get());
    }
    if (avcodec_send_packet(codec.get(), nullptr) >= 0 && !drain(d, frame.get())) return std::nullopt;
    if (!d.full() && !d.convert(nullptr, 0)) return std::nullopt;
    if (!share.cover(bytes_of(d.out))) return std::nullopt;
    return std::move(d.out);
}

// An ID3 tag or an MPEG audio frame header at the start of the stream.
bool looks_like_mp3(SDL_RWops* rw) {
    unsigned char head[3] = {};
    int start = SDL_RWtell(rw);
    bool got = SDL_RWread(rw, head, 1, 3) == 3;
    SDL_RWseek(rw, start, RW_SEEK_SET);
    if (!got) return false;
    bool id3 = head[0] == 'I' && head[1] == 'D' && head[2] == '3';
    bool frame = head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0;
    return id3 || frame;
}

// A file that starts like one of the formats libsndfile is given: WAV
// (RIFF, RIFX, RF64, BW64), Wave64, AIFF, CAF, Sun audio, Ogg and FLAC.
// Anything else goes to FFmpeg alone: libsndfile, finding no format it knows,
// would look for a Mac resource fork in files named "._" and ".AppleDouble/"
// in the current directory.
bool looks_like_sndfile(SDL_RWops* rw) {
    static constexpr std::array<const char*, 11> MAGICS = {
        "RIFF", "RIFX", "RF64", "BW64", "riff", "FORM", "caff", ".snd", "dns.", "OggS", "fLaC",
    };
    char head[4] = {};
    int start = SDL_RWtell(rw);
    bool got = SDL_RWread(rw, head, 1, 4) == 4;
    SDL_RWseek(rw, start, RW_SEEK_SET);
    return got && std::any_of(MAGICS.begin(), MAGICS.end(),
                              [&](const char* m) { return std::memcmp(head, m, 4) == 0; });
}

// A header that promised far more than the file held leaves room the sound
// would keep for the whole run: give it back.
std::optional<std::vector<Sint16>> shrunk(std::optional<std::vector<Sint16>> samples) {
    if (samples && samples->capacity() > samples->size() + samples->size() / 8 + 4096) samples->shrink_to_fit();
    return samples;
}

std::optional<std::vector<Sint16>> decode_with_both(SDL_RWops* rw, int rate, budget_share& share) {
    int start = SDL_RWtell(rw);
    // libsndfile reads MP3 through libmpg123, which writes its complaints
    // about a damaged file on the console and cannot be told not to from
    // here: MP3 goes to FFmpeg alone, which keeps quiet.
    if (looks_like_mp3(rw) || !looks_like_sndfile(rw)) return shrunk(decode_with_ffmpeg(rw, rate, share));
    auto samples = decode_with_sndfile(rw, rate, share);
    // A sound refused for the budget is not tried again.
    if ((!samples || samples->empty()) && !share.refused) {
        SDL_RWseek(rw, start, RW_SEEK_SET);
        auto other = decode_with_ffmpeg(rw, rate, share);
        // A file that one of them reads and finds empty is an empty sound.
        if (other && (!other->empty() || !samples)) samples = std::move(other);
    }
    return shrunk(std::move(samples));
}

} // namespace

int sound_decoding_rate() {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels)) return 0;
    return format == AUDIO_S16LSB && channels == 2 ? rate : 0;
}

decoded_sound decode_sound_within(SDL_RWops* rw, int rate, sound_budget* budget, size_t ticket) {
    budget_share share(budget, ticket); // passes the turn however this ends
    if (!rw) return {};
    std::unique_ptr<SDL_RWops, rw_closer> closer(rw);
    if (rate <= 0) return {};
    decoded_sound result;
    result.samples = decode_with_both(rw, rate, share);
    if (share.refused) result.samples.reset();
    if (result.samples) share.keep(bytes_of(*result.samples));
    result.over_budget = share.refused;
    return result;
}

std::optional<std::vector<Sint16>> decode_sound(SDL_RWops* rw, int rate) {
    return decode_sound_within(rw, rate, nullptr, NO_TICKET).samples;
}

void stop_sound_decoding() { sound_decode.stopping = true; }

std::optional<int64_t> sound_budget_mib(const char* value) {
    if (!value) return DEFAULT_SOUND_BUDGET_MIB;
    std::optional<int> mib = whole_number_in(value, 1, MAX_SOUND_BUDGET_MIB);
    if (!mib) return std::nullopt;
    return *mib;
}

void read_sound_budget() {
    const char* value = std::getenv("QUORVELLE_SOUND_BUDGET");
    std::optional<int64_t> mib = sound_budget_mib(value);
    if (!mib) die("Invalid value of QUORVELLE_SOUND_BUDGET: %s (whole MiB from 1 to %d)", value, MAX_SOUND_BUDGET_MIB);
    sound_decode.budget_bytes = *mib << 20;
}

Mix_Chunk* make_sound_chunk(std::vector<Sint16> samples) {
    auto bytes = samples.size() * sizeof(Sint16);
    if (bytes > UINT32_MAX) return nullptr;
    // The mixer keeps a pointer to the samples: an empty sound still needs one.
    if (samples.capacity() == 0) samples.reserve(2);
    Mix_Chunk* chunk =
        Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples.data()), static_cast<Uint32>(bytes));
    // Moving the vector keeps its buffer where the chunk points.
    if (chunk) sound_decode.buffers.push_back(std::move(samples));
    return chunk;
}

Mix_Chunk* load_sound_chunk(SDL_RWops* rw) {
    int rate = sound_decoding_rate();
    auto samples = decode_sound(rw, rate);
    return samples ? make_sound_chunk(std::move(*samples)) : nullptr;
}
