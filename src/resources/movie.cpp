// BGA movies: FFmpeg reads the resolved file through SDL's stream, and a
// thread per movie decodes its video (never its audio), scales each frame to
// fit 256 x 256 and copies it into the image's surface when its timestamp is
// due. Owns movies (the open movies) and FFmpeg's log level.
#include "resources/movie.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "text/strings.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int BGA_SIZE = 256;
constexpr int IO_BUFFER_SIZE = 32768;
// Probing reads at most this much of a file and this much of its time:
// a broken file cannot make loading read on and on.
constexpr int64_t PROBE_BYTES = 1 << 20;
constexpr int64_t ANALYZE_MICROSECONDS = 2 * AV_TIME_BASE;
// Opening, and each frame after it, must be done within this time, or the
// reading is interrupted and the movie counts as ended there.
constexpr auto OPEN_DEADLINE = std::chrono::seconds(3);
constexpr auto FRAME_DEADLINE = std::chrono::seconds(2);
// A frame that needs more packets than this ends the pass (a stream of
// packets that never decode).
constexpr int MAX_PACKETS_PER_FRAME = 4096;
// Reading this much with no packet coming out is the end of the movie: what
// follows is padding (a file of zeros after its stream, which the demuxer
// would scan for a start code as far as it goes), not more stream.
constexpr int64_t MAX_BYTES_WITHOUT_PACKET = int64_t{16} << 20;
constexpr int MAX_DECODE_ERRORS_PER_FRAME = 256;
// A timestamp further than this from the previous frame's is broken: the
// frame comes one frame duration after the previous one instead.
constexpr double MAX_FRAME_GAP_SECONDS = 5.0;
constexpr double DEFAULT_FPS = 25.0;
// Frames are at most this wide and high: a bigger one would cost a core and a
// gigabyte for a 256 x 256 picture. Checked from the headers, and by the
// decoder before it allocates a picture.
constexpr int MAX_FRAME_SIDE = 4096;
// While a movie opens on the main thread, the quit request is looked for at
// least this often.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
// Stopping a movie waits at most this long for its thread; a thread still busy
// in a decoder then finishes on its own and its movie is never freed.
constexpr auto STOP_WAIT = std::chrono::milliseconds(100);

// The demuxers a movie may be read with: the containers and elementary
// streams BGA movies come in. Playlists, manifests, network sessions and
// other files that name further files or addresses (concat, hls, dash, sdp,
// rtp, rtsp, imf, tee and the like) are never probed for.
constexpr const char* MOVIE_FORMATS =
    "mpeg,mpegts,mpegvideo,m4v,h264,hevc,mov,avi,asf,matroska,ogg,flv";
// The only reading is through the custom I/O: no protocol is named "none",
// so no demuxer can open a file or a URL of its own.
constexpr const char* NO_PROTOCOLS = "none";

constexpr std::array<const char*, 12> MOVIE_EXTS = {
    ".mpg", ".mpeg", ".m1v", ".m2v", ".mp4", ".m4v",
    ".avi", ".wmv",  ".webm", ".mkv", ".ogv", ".flv",
};
static_assert(MOVIE_EXTS.size() == 12);

int64_t steady_ns(steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

struct bga_movie {
    // Set up by open_movie, then used by the decoding thread alone.
    SDL_RWops* rw = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int vstream = -1;
    double time_base = 0;      // seconds per timestamp unit of the video stream
    double frame_duration = 0; // seconds, from the stream's frame rate
    int64_t start_ts = 0;      // the video stream's first timestamp
    bool draining = false;     // the demuxer has ended; the decoder gives what it holds
    int64_t unpacked_bytes = 0; // read since the last packet (or seek)
    // Reading ended not at the file's end but at a run of reads that gave no
    // packet, or at a deadline: the movie is not read again.
    std::atomic<bool> ran_dry{false};

    // The movie's own clock: times in seconds from its beginning, counting on
    // across loops.
    double pass_offset = 0;   // movie time at the start of the current pass
    double pass_base = 0;     // raw timestamp (seconds) of the pass's first frame
    bool pass_started = false;
    int pass_frames = 0;      // frames staged in the current pass
    double last_t = 0;        // movie time of the last frame staged

    // The next frame, scaled, waiting for its time.
    std::vector<uint32_t> staging;
    int staged_w = 0, staged_h = 0, staged_stride = 0;
    bool staged_scaled = false;   // scaled down to fit: shown centred
    double pending_t = 0;
    bool has_pending = false;
    bool spent = false;       // a whole pass gave no frame: nothing more is decoded

    SDL_Surface* target = nullptr;
    int shown_w = 0, shown_h = 0; // size of the frame now in the surface
    bool shown_scaled = false;    // and whether it is centred

    // Shared with the main thread under mutex (which also guards the
    // surface's pixels).
    std::mutex mutex;
    std::condition_variable wake;
    bool playing = false;
    bool rewind_requested = false;
    bool rebase = true;                 // the next frame shown restarts the movie's clock
    steady::time_point play_time{};     // when play was last asked for
    steady::time_point origin{};        // when the frame at t_start is due
    double t_start = 0;
    std::atomic<bool> quit{false};
    std::atomic<int64_t> deadline_ns{0};
    std::atomic<int> frames_shown{0};
    std::thread thread;
    bool finished = false;              // the thread has left run_decoder (mutex)
    std::condition_variable ended;      // finished was set

    // While the movie opens on the main thread: called now and then, so the
    // user can quit (null: nobody to ask).
    void (*poll)() = nullptr;
    steady::time_point last_poll{};

    bga_movie() = default;
    bga_movie(const bga_movie&) = delete;
    bga_movie& operator=(const bga_movie&) = delete;
    ~bga_movie() {
        if (fmt) avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (rw) SDL_RWclose(rw);
        avcodec_free_context(&dec);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
};

namespace {

////////////////////////////////////////////////////////////////////////////////
// Input through SDL's stream

// Gives the user the chance to quit while a movie opens on the main thread.
void poll_while_opening(bga_movie& m) {
    if (!m.poll) return;
    auto now = steady::now();
    if (now - m.last_poll < POLL_INTERVAL) return;
    m.last_poll = now;
    m.poll();
}

int interrupted(void* opaque) {
    bga_movie* m = static_cast<bga_movie*>(opaque);
    poll_while_opening(*m);
    if (m->quit.load()) return 1;
    if (steady_ns(steady::now()) <= m->deadline_ns.load()) return 0;
    m->ran_dry = true;
    return 1;
}

// Reading itself keeps the deadline and the quit request: a demuxer that
// skips gigabytes of padding looking for a start code never asks FFmpeg's
// interrupt callback.
int read_stream(void* opaque, uint8_t* buf, int size) {
    bga_movie* m = static_cast<bga_movie*>(opaque);
    if (interrupted(m)) return AVERROR_EXIT;
    if (m->unpacked_bytes > MAX_BYTES_WITHOUT_PACKET) {
        m->ran_dry = true;
        return AVERROR_EOF;
    }
    int n = SDL_RWread(m->rw, buf, 1, size);
    if (n > 0) m->unpacked_bytes += n;
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
    SDL_RWops* rw = static_cast<bga_movie*>(opaque)->rw;
    if (whence & AVSEEK_SIZE) {
        int here = SDL_RWtell(rw);
        int end = SDL_RWseek(rw, 0, RW_SEEK_END);
        SDL_RWseek(rw, here, RW_SEEK_SET);
        return end < 0 ? AVERROR(ENOSYS) : end;
    }
    whence &= ~AVSEEK_FORCE;
    // SDL 1.2 streams seek with int offsets.
    if (offset < INT32_MIN || offset > INT32_MAX) return AVERROR(EINVAL);
    int from = whence == SEEK_CUR ? RW_SEEK_CUR : whence == SEEK_END ? RW_SEEK_END : RW_SEEK_SET;
    int at = SDL_RWseek(rw, static_cast<int>(offset), from);
    return at < 0 ? AVERROR(EIO) : at;
}

void arm_deadline(bga_movie& m, steady::duration d) { m.deadline_ns = steady_ns(steady::now() + d); }

// A movie file reads only itself: playlists and other containers that name
// further files or addresses get nothing.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

void quiet_ffmpeg_log() {
    static std::once_flag once;
    // FFmpeg logs on the standard error stream by default and would fill it
    // with the complaints of every damaged frame; failures reach the user as
    // the loader's warning instead.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

////////////////////////////////////////////////////////////////////////////////
// Opening

bool too_big(const AVCodecParameters* p) { return p->width > MAX_FRAME_SIDE || p->height > MAX_FRAME_SIDE; }

// Options of the opening: the demuxers allowed and no protocol at all.
AVDictionary* opening_options() {
    AVDictionary* d = nullptr;
    av_dict_set(&d, "format_whitelist", MOVIE_FORMATS, 0);
    av_dict_set(&d, "protocol_whitelist", NO_PROTOCOLS, 0);
    return d;
}

// The decoders that probing opens refuse pictures beyond the bound before
// they allocate them.
bool probe_with_bounded_pictures(AVFormatContext* fmt) {
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (AVDictionary*& d : options)
        av_dict_set_int(&d, "max_pixels", static_cast<int64_t>(MAX_FRAME_SIDE) * MAX_FRAME_SIDE, 0);
    int r = avformat_find_stream_info(fmt, options.empty() ? nullptr : options.data());
    for (AVDictionary*& d : options) av_dict_free(&d);
    return r >= 0;
}

bool open_container(bga_movie& m) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
    if (!buffer) return false;
    m.io = avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &m, read_stream, nullptr, seek_stream);
    if (!m.io) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return false;
    fmt->pb = m.io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->probesize = PROBE_BYTES;
    fmt->max_analyze_duration = ANALYZE_MICROSECONDS;
    fmt->interrupt_callback = {interrupted, &m};
    fmt->io_open = refuse_nested_open;
    arm_deadline(m, OPEN_DEADLINE);
    AVDictionary* options = opening_options();
    int opened = avformat_open_input(&fmt, nullptr, nullptr, &options); // frees fmt on failure
    av_dict_free(&options); // the options it did not take
    if (opened < 0) return false;
    m.fmt = fmt;
    // Streams a header already names as sound or data, or as pictures beyond
    // the bound, are not even probed.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        bool picture = p->codec_type == AVMEDIA_TYPE_VIDEO || p->codec_type == AVMEDIA_TYPE_UNKNOWN;
        if (!picture || too_big(p)) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    return probe_with_bounded_pictures(fmt);
}

bool open_decoder(bga_movie& m) {
    m.vstream = av_find_best_stream(m.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.vstream < 0) return false;
    // Only the picture is read: a movie's own sound is never decoded.
    for (unsigned i = 0; i < m.fmt->nb_streams; ++i)
        m.fmt->streams[i]->discard = static_cast<int>(i) == m.vstream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* st = m.fmt->streams[m.vstream];
    if (too_big(st->codecpar)) return false;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return false;
    m.dec = avcodec_alloc_context3(codec);
    if (!m.dec || avcodec_parameters_to_context(m.dec, st->codecpar) < 0) return false;
    m.dec->thread_count = 1;
    m.dec->max_pixels = static_cast<int64_t>(MAX_FRAME_SIDE) * MAX_FRAME_SIDE;
    if (avcodec_open2(m.dec, codec, nullptr) < 0) return false;
    m.frame = av_frame_alloc();
    m.pkt = av_packet_alloc();
    if (!m.frame || !m.pkt) return false;

    m.time_base = av_q2d(st->time_base);
    if (!(m.time_base > 0)) m.time_base = 1.0 / 90000;
    AVRational rate = av_guess_frame_rate(m.fmt, st, nullptr);
    double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (!(fps >= 1 && fps <= 240)) fps = DEFAULT_FPS;
    m.frame_duration = 1.0 / fps;
    m.start_ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return true;
}

////////////////////////////////////////////////////////////////////////////////
// Decoding

// The next decoded frame of the current pass into m.frame; false at the end
// of the pass (the file's end, a read error, an interruption, or a stream
// that gives packets but no frame).
bool read_frame(bga_movie& m) {
    int packets = 0, errors = 0;
    for (;;) {
        int r = avcodec_receive_frame(m.dec, m.frame);
        if (r == 0) return true;
        if (r == AVERROR_EOF || m.draining) return false;
        // A broken packet costs its frame; the decoder goes on with the next.
        if (r != AVERROR(EAGAIN) && ++errors > MAX_DECODE_ERRORS_PER_FRAME) return false;
        if (++packets > MAX_PACKETS_PER_FRAME) return false;
        if (av_read_frame(m.fmt, m.pkt) < 0) {
            m.draining = true;
            avcodec_send_packet(m.dec, nullptr);
            continue;
        }
        m.unpacked_bytes = 0;
        if (m.pkt->stream_index == m.vstream && avcodec_send_packet(m.dec, m.pkt) < 0 &&
            ++errors > MAX_DECODE_ERRORS_PER_FRAME) {
            av_packet_unref(m.pkt);
            return false;
        }
        av_packet_unref(m.pkt);
    }
}

// The size a frame is shown at: its own up to 256 x 256, otherwise scaled
// down to fit the square with its aspect ratio kept.
void fit_frame(int w, int h, int& dw, int& dh) {
    if (w <= BGA_SIZE && h <= BGA_SIZE) {
        dw = w;
        dh = h;
    } else if (w >= h) {
        dw = BGA_SIZE;
        dh = std::max(1, static_cast<int>(static_cast<int64_t>(h) * BGA_SIZE / w));
    } else {
        dh = BGA_SIZE;
        dw = std::max(1, static_cast<int>(static_cast<int64_t>(w) * BGA_SIZE / h));
    }
}

// Scales m.frame into the staging buffer in the surface's pixel layout.
bool stage_frame(bga_movie& m) {
    const AVFrame* f = m.frame;
    if (f->width <= 0 || f->height <= 0 || f->format < 0) return false;
    if (f->width > MAX_FRAME_SIDE || f->height > MAX_FRAME_SIDE) return false;
    int dw = 0, dh = 0;
    fit_frame(f->width, f->height, dw, dh);
    // Averaging over the covered area keeps a large frame's detail from
    // breaking up when it is scaled down.
    int flags = dw != f->width ? SWS_AREA : SWS_BILINEAR;
    m.sws = sws_getCachedContext(m.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), dw, dh,
                                 AV_PIX_FMT_0RGB32, flags, nullptr, nullptr, nullptr);
    if (!m.sws) return false;
    int stride = (dw + 15) & ~15; // rows aligned for the scaler's fast paths
    m.staging.resize(static_cast<size_t>(stride) * static_cast<size_t>(dh));
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(m.staging.data()), nullptr, nullptr, nullptr};
    int strides[4] = {stride * 4, 0, 0, 0};
    if (sws_scale(m.sws, f->data, f->linesize, 0, f->height, planes, strides) <= 0) return false;
    m.staged_w = dw;
    m.staged_h = dh;
    m.staged_scaled = dw != f->width || dh != f->height;
    m.staged_stride = stride;
    return true;
}

// The movie time of the frame just staged. Missing, repeated, backward or
// far-jumping timestamps put it one frame after the previous one, so a
// broken stream can neither freeze the movie nor make it race.
double frame_time(bga_movie& m) {
    int64_t ts = m.frame->best_effort_timestamp;
    double raw = ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * m.time_base;
    double t;
    if (!m.pass_started) {
        m.pass_started = true;
        m.pass_base = std::isnan(raw) ? 0 : raw;
        t = m.pass_offset;
    } else {
        t = m.pass_offset + (raw - m.pass_base);
        if (std::isnan(t) || t <= m.last_t || t > m.last_t + MAX_FRAME_GAP_SECONDS) {
            t = m.last_t + m.frame_duration;
            if (!std::isnan(raw)) m.pass_base = raw - (t - m.pass_offset);
        }
    }
    m.last_t = t;
    return t;
}

bool seek_to_start(bga_movie& m) {
    avcodec_flush_buffers(m.dec);
    m.draining = false;
    m.unpacked_bytes = 0;
    arm_deadline(m, FRAME_DEADLINE);
    if (av_seek_frame(m.fmt, m.vstream, m.start_ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
    return !(m.fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && av_seek_frame(m.fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

void start_pass(bga_movie& m, double offset) {
    m.pass_offset = offset;
    m.pass_started = false;
    m.pass_frames = 0;
}

// Decodes and stages the next frame, going back to the beginning at the end
// of the file. False when a whole pass gave no frame, reading ran dry, or
// the movie cannot go back: the movie is spent and its surface keeps what it
// shows.
bool decode_next(bga_movie& m) {
    for (;;) {
        if (m.quit) return false;
        arm_deadline(m, FRAME_DEADLINE);
        if (read_frame(m)) {
            if (!stage_frame(m)) continue;
            ++m.pass_frames;
            m.pending_t = frame_time(m);
            return true;
        }
        if (m.pass_frames == 0 || m.quit || m.ran_dry || !seek_to_start(m)) return false;
        start_pass(m, m.last_t + m.frame_duration);
    }
}

bool restart_from_beginning(bga_movie& m) {
    if (!seek_to_start(m)) return false;
    start_pass(m, 0);
    m.last_t = 0;
    return decode_next(m);
}

// Copies the staged frame into the surface; the caller holds m.mutex.
void show_staged(bga_movie& m) {
    SDL_Surface* s = m.target;
    auto* pixels = static_cast<uint8_t*>(s->pixels);
    if (m.staged_w != m.shown_w || m.staged_h != m.shown_h || m.staged_scaled != m.shown_scaled) {
        std::memset(pixels, 0, static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
        m.shown_w = m.staged_w;
        m.shown_h = m.staged_h;
        m.shown_scaled = m.staged_scaled;
    }
    int rows = std::min(m.staged_h, s->h);
    int cols = std::min(m.staged_w, s->w);
    size_t bytes = static_cast<size_t>(cols) * 4;
    // A frame scaled down to fit is centred; one of its own size stays at the
    // top-left corner.
    const int x0 = m.staged_scaled ? (s->w - cols) / 2 : 0;
    const int y0 = m.staged_scaled ? (s->h - rows) / 2 : 0;
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels + static_cast<size_t>(y + y0) * static_cast<size_t>(s->pitch) +
                        static_cast<size_t>(x0) * 4,
                    m.staging.data() + static_cast<size_t>(y) * static_cast<size_t>(m.staged_stride), bytes);
    ++m.frames_shown;
}

// The decoding thread: keeps one frame decoded ahead, shows it when the
// movie's clock reaches it, and sleeps while stopped or spent.
void run_decoder(bga_movie* mp) {
    bga_movie& m = *mp;
    std::unique_lock<std::mutex> lock(m.mutex);
    for (;;) {
        if (m.quit) return;
        if (m.rewind_requested) {
            m.rewind_requested = false;
            m.rebase = true;
            lock.unlock();
            bool got = !m.spent && restart_from_beginning(m);
            lock.lock();
            m.has_pending = got;
            m.spent = m.spent || !got;
            continue;
        }
        if (!m.has_pending && !m.spent) {
            lock.unlock();
            bool got = decode_next(m);
            lock.lock();
            m.has_pending = got;
            m.spent = !got;
            continue;
        }
        if (!m.playing || !m.has_pending) {
            m.wake.wait(lock);
            continue;
        }
        if (m.rebase) {
            m.rebase = false;
            m.origin = m.play_time;
            m.t_start = m.pending_t;
        }
        auto due = m.origin + std::chrono::duration_cast<steady::duration>(
                                  std::chrono::duration<double>(m.pending_t - m.t_start));
        if (steady::now() < due) {
            m.wake.wait_until(lock, due);
            continue;
        }
        show_staged(m);
        m.has_pending = false;
    }
}

void run_decoder_to_end(bga_movie* m) {
    run_decoder(m);
    std::lock_guard<std::mutex> lock(m->mutex);
    m->finished = true;
    m->ended.notify_all();
}

// Asks the thread to stop and joins it; false when it is still busy after
// STOP_WAIT (in a decoder call that does not read): it is let go then.
bool stop_decoder(bga_movie& m) {
    std::unique_lock<std::mutex> lock(m.mutex);
    m.quit = true;
    m.wake.notify_all();
    if (!m.thread.joinable()) return true;
    bool ended = m.ended.wait_for(lock, STOP_WAIT, [&] { return m.finished; });
    lock.unlock();
    if (!ended) {
        m.thread.detach();
        return false;
    }
    m.thread.join();
    return true;
}

// The first frame, shown for good: the movie stays a still picture.
void show_as_still(bga_movie& m) {
    std::lock_guard<std::mutex> lock(m.mutex);
    show_staged(m);
}

} // namespace

movies_state::~movies_state() {
    for (auto& m : open) {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->quit = true;
        m->wake.notify_all();
    }
    open.clear();
}

void movie_closer::operator()(bga_movie* m) const {
    // A thread let go still uses its movie; the movie then lives on.
    if (stop_decoder(*m)) delete m;
}

bool is_movie_name(std::string_view name) {
    return std::any_of(MOVIE_EXTS.begin(), MOVIE_EXTS.end(),
                       [&](const char* ext) { return strisuffix(name, ext); });
}

bga_movie* open_movie(SDL_RWops* rw, SDL_Surface* target, void (*poll)(), bool* still) {
    if (still) *still = false;
    if (!rw) return nullptr;
    quiet_ffmpeg_log();
    std::unique_ptr<bga_movie, movie_closer> m(new bga_movie);
    m->rw = rw;
    m->target = target;
    m->poll = poll;
    m->last_poll = steady::now();
    if (!target || target->format->BytesPerPixel != 4 || !open_container(*m) || !open_decoder(*m))
        return nullptr;
    m->unpacked_bytes = 0; // what probing read counts for no packet
    // A file whose first pass gives no frame is no movie.
    if (!decode_next(*m)) return nullptr;
    m->has_pending = true;
    m->poll = nullptr; // from here on the movie's own thread reads
    try {
        m->thread = std::thread(run_decoder_to_end, m.get());
    } catch (const std::system_error&) {
        // No thread to play it (a process limit): its first frame stays.
        show_as_still(*m);
        if (still) *still = true;
        return nullptr;
    }
    movies.open.push_back(std::move(m));
    return movies.open.back().get();
}

void close_movie(bga_movie* m) {
    auto& open = movies.open;
    auto it = std::find_if(open.begin(), open.end(), [&](const auto& p) { return p.get() == m; });
    if (it != open.end()) open.erase(it);
}

void movie_play(bga_movie* m) {
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        if (m->playing) return;
        m->playing = true;
        m->rebase = true;
        m->play_time = steady::now();
    }
    m->wake.notify_all();
}

void movie_stop(bga_movie* m) {
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->playing = false;
    }
    m->wake.notify_all();
}

void movie_rewind(bga_movie* m) {
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->rewind_requested = true;
        m->play_time = steady::now();
    }
    m->wake.notify_all();
}

std::unique_lock<std::mutex> lock_movie_surface(bga_movie* m) { return std::unique_lock<std::mutex>(m->mutex); }

int movie_frames_shown(bga_movie* m) { return m->frames_shown.load(); }
