// Resource loading: fills resources (sndres, imgres) from the chart's #WAV and
// #BMP names, applies the #BGA copies, and keeps the loading phase on screen
// for at least three seconds while reporting progress (loader).
#include "resources/loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "config/settings.h"
#include "gfx/video.h"
#include "platform/directory.h"
#include "platform/env_number.h"
#include "platform/errors.h"
#include "platform/quit.h"
#include "platform/ticks.h"
#include "resources/image_decode.h"
#include "resources/image_fit.h"
#include "resources/loading_screen.h"
#include "resources/paths.h"
#include "resources/sound_decode.h"
#include "text/encoding.h"
#include "text/strings.h"

namespace {

constexpr int MIN_LOADING_MS = 3000;
constexpr int PROGRESS_INTERVAL_MS = 46; // an update needs more than this since the last
constexpr size_t MAX_INFO_LINE = 255;
constexpr int BGA_SIZE = 256;

bool exclusive_mode() { return settings.opt_mode >= 2; }

void release(std::string& text) { std::string().swap(text); }

void print_song_info(const std::string& info) {
    std::fprintf(stderr,
                 "------------------------------------------------------------------------\n"
                 "Title:    %s\nGenre:    %s\nArtist:   %s\n%s\n"
                 "------------------------------------------------------------------------\n",
                 console_text(chart.string[S_TITLE]).c_str(), console_text(chart.string[S_GENRE]).c_str(),
                 console_text(chart.string[S_ARTIST]).c_str(), info.c_str());
}

// A resource name on the "Loading:" line: at most 63 columns of the console,
// so the line fits the 72 blanks that clear it.
std::string console_name(const char* name) {
    return std::string(cut_to_columns(console_text(name), 63));
}

////////////////////////////////////////////////////////////////////////////////
// Sounds

// Sounds decode on a pool of worker threads, in key order, ahead of the main
// thread, which takes them in key order to make the chunks, report progress
// and warn, so the console reads as if they loaded one by one.
struct sound_job {
    std::optional<std::string> file; // the file found for the name; none: not found
    std::optional<std::vector<Sint16>> samples;
    bool over_budget = false;        // refused for the sound budget
    bool done = false;               // guarded by the pipeline's mutex
};

struct sound_pipeline {
    std::vector<sound_job> jobs;               // in key order
    std::array<int, NUM_KEYS> job_of_key{};    // -1: no sound
    std::atomic<size_t> next{0};               // the next job a worker takes
    std::atomic<bool> stop{false};             // the process is ending: take no more jobs
    std::mutex mutex;
    size_t found = 0;                          // jobs whose file has been looked up (mutex)
    std::condition_variable looked_up;         // found grew, or stop
    std::condition_variable finished;          // a job is done
    int rate = 0;
    sound_budget budget;                       // for all the chart's decoded samples
    std::vector<std::jthread> workers;         // joined when the pipeline goes
};

constexpr unsigned MAX_DECODE_THREADS = 16;
// The main thread waiting for a sound looks for a quit request this often.
constexpr auto QUIT_POLL_INTERVAL = std::chrono::milliseconds(10);

// The pipeline under way, for the process's exit, which may come in the
// middle of loading (check_exit calls std::exit).
sound_pipeline* active_sounds = nullptr;

unsigned decode_threads(size_t jobs) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>({cores, MAX_DECODE_THREADS, jobs}));
}

// fopen, not SDL_RWFromFile: SDL 1.2 keeps its error text in one buffer that
// worker threads must not write.
SDL_RWops* open_for_decoding(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return nullptr;
    SDL_RWops* rw = SDL_RWFromFP(f, 1);
    if (!rw) std::fclose(f);
    return rw;
}

void decode_job(sound_pipeline& p, size_t index) {
    sound_job& job = p.jobs[index];
    decoded_sound decoded;
    try {
        // Every job takes its turn at the budget, found or not.
        SDL_RWops* rw = job.file ? open_for_decoding(*job.file) : nullptr;
        decoded = decode_sound_within(rw, p.rate, &p.budget, index);
    } catch (const std::bad_alloc&) {
        // A sound too big for memory is a sound that failed to load.
        decoded = {};
    }
    std::lock_guard lock(p.mutex);
    job.samples = std::move(decoded.samples);
    job.over_budget = decoded.over_budget;
    job.done = true;
    p.finished.notify_all();
}

void decode_jobs(sound_pipeline& p) {
    for (size_t i; !p.stop && (i = p.next.fetch_add(1)) < p.jobs.size();) {
        {
            std::unique_lock lock(p.mutex);
            p.looked_up.wait(lock, [&] { return p.found > i || p.stop; });
        }
        if (p.stop) return;
        decode_job(p, i);
    }
}

// At the process's exit: the workers give up the sound at hand and are
// joined, so none runs on while the process tears down.
void stop_sound_workers() {
    sound_pipeline* p = active_sounds;
    if (!p) return;
    stop_sound_decoding();
    {
        std::lock_guard lock(p->mutex);
        p->stop = true;
    }
    p->looked_up.notify_all();
    p->workers.clear();
}

// Starts the workers (as many as can be started: with none, the main thread
// decodes each sound when it takes it), then looks up every sound's file for
// them in key order (the directory listings are the main thread's), so that
// decoding starts with the first one found.
void start_sound_decoding(sound_pipeline& p) {
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(stop_sound_workers) == 0;
    active_sounds = &p;
    p.job_of_key.fill(-1);
    p.rate = sound_decoding_rate();
    p.budget.limit_bytes = sound_decode.budget_bytes;
    for (int i = 0; i < NUM_KEYS; ++i) {
        if (chart.sndpath[static_cast<size_t>(i)].empty()) continue;
        p.job_of_key[static_cast<size_t>(i)] = static_cast<int>(p.jobs.size());
        p.jobs.emplace_back();
    }
    try {
        for (unsigned t = decode_threads(p.jobs.size()); t > 0; --t)
            p.workers.emplace_back([&p] { decode_jobs(p); });
    } catch (const std::system_error&) {
        // No more threads (a process limit): those started do the work.
    }
    for (int i = 0; i < NUM_KEYS; ++i) {
        int j = p.job_of_key[static_cast<size_t>(i)];
        if (j < 0) continue;
        std::optional<std::string> file;
        try {
            file = resolve_relative_file(chart.sndpath[static_cast<size_t>(i)], SOUND_EXTS);
        } catch (const std::bad_alloc&) {
            // Not found, as far as loading goes; the workers must not wait for it.
        }
        std::lock_guard lock(p.mutex);
        p.jobs[static_cast<size_t>(j)].file = std::move(file);
        ++p.found;
        p.looked_up.notify_all();
    }
}

// The pipeline of the loading phase; the workers are stopped and joined
// when it ends.
struct active_pipeline {
    sound_pipeline pipeline;
    active_pipeline() = default;
    active_pipeline(const active_pipeline&) = delete;
    active_pipeline& operator=(const active_pipeline&) = delete;
    ~active_pipeline() {
        pipeline.stop = true;
        pipeline.looked_up.notify_all();
        pipeline.workers.clear();
        active_sounds = nullptr;
    }
};

// Waits for the job, giving the user the chance to quit meanwhile (a long
// sound can take seconds).
void wait_for_job(sound_pipeline& p, sound_job& job) {
    std::unique_lock lock(p.mutex);
    while (!p.finished.wait_for(lock, QUIT_POLL_INTERVAL, [&] { return job.done; })) {
        lock.unlock();
        check_exit();
        lock.lock();
    }
}

decoded_sound take_decoded(sound_pipeline& p, int key) {
    int j = p.job_of_key[static_cast<size_t>(key)];
    if (j < 0) return {};
    sound_job& job = p.jobs[static_cast<size_t>(j)];
    if (p.workers.empty()) decode_job(p, static_cast<size_t>(j));
    else wait_for_job(p, job);
    std::lock_guard lock(p.mutex);
    return {std::move(job.samples), job.over_budget};
}

void load_sound(int i, sound_pipeline& p) {
    std::string& name = chart.sndpath[static_cast<size_t>(i)];
    sound_resource& res = resources.sndres[static_cast<size_t>(i)];
    res.mixer_channel = -1;
    if (name.empty()) return;
    resource_loaded(name.c_str());
    decoded_sound decoded = take_decoded(p, i);
    if (decoded.samples) res.chunk = make_sound_chunk(std::move(*decoded.samples));
    if (decoded.over_budget)
        warn("sound #WAV%s (%s) not loaded: the chart's sounds would take more than %lld MiB "
             "(QUORVELLE_SOUND_BUDGET)",
             key_name(i).c_str(), name.c_str(), static_cast<long long>(p.budget.limit_bytes >> 20));
    else if (!res.chunk) warn("failed to load sound #WAV%s (%s)", key_name(i).c_str(), name.c_str());
    release(name);
}

////////////////////////////////////////////////////////////////////////////////
// Images and movies

// A still image costs this once fitted to the square, or its own size when
// smaller; a movie's frame surface the same square.
constexpr int64_t SQUARE_BYTES = int64_t{BGA_SIZE} * BGA_SIZE * 4;

// The images of the loading under way. Each file is decoded once, the first
// time a key names it (by any name or link), and every key naming it shares
// the surface.
struct image_loading {
    // File found, links resolved (and how it is kept) -> its surface; null
    // when it failed.
    std::map<std::string, SDL_Surface*> by_file;
    // The same for the names as the chart writes them, so that a name
    // repeated is not even looked up again.
    std::map<std::string, SDL_Surface*> by_name;
    // Keys a #BGA command copies from or into: their images are kept at
    // their own size, since the copies' rectangles are in their pixels,
    // and fitted to the square once the copies are done.
    std::array<bool, NUM_KEYS> kept_whole{};
};

bool budget_has_room(int64_t bytes) { return bytes <= image_budget.limit_bytes - image_budget.used_bytes; }

// Takes bytes from the budget; false (and nothing taken) when they do not fit.
bool charge_image_budget(int64_t bytes) {
    if (!budget_has_room(bytes)) return false;
    image_budget.used_bytes += bytes;
    return true;
}

int64_t surface_bytes(const SDL_Surface* s) { return s ? int64_t{s->pitch} * s->h : 0; }

// What a still image of this size keeps once loaded.
int64_t kept_image_bytes(image_size size, bool whole) {
    const int64_t own = int64_t{size.w} * size.h * 4;
    return whole || (size.w <= BGA_SIZE && size.h <= BGA_SIZE) ? own : SQUARE_BYTES;
}

void mark_images_kept_whole(image_loading& images) {
    for (int k = 0; k < chart.blitcmd.count; ++k) {
        const bga_blit& b = chart.blitcmd.items[static_cast<size_t>(k)];
        if (b.src >= 0 && b.src < NUM_KEYS) images.kept_whole[static_cast<size_t>(b.src)] = true;
        if (b.dst >= 0 && b.dst < NUM_KEYS) images.kept_whole[static_cast<size_t>(b.dst)] = true;
    }
}

// The movie's frames go into a black 256 x 256 surface of its own; a
// frame smaller than the square stays at its top-left corner, a larger one
// is scaled down to fit and centred. A movie whose thread cannot start keeps
// its first frame as a still image (still is set).
image_resource load_movie(const std::string& name, bool& still) {
    still = false;
    SDL_RWops* rw = resolve_relative_path(name, {});
    if (!rw) return {};
    SDL_Surface* surface = newsurface(BGA_SIZE, BGA_SIZE);
    SDL_FillRect(surface, nullptr, 0);
    bga_movie* movie = open_movie(rw, surface, check_exit, &still); // takes rw over
    if (!movie && !still) {
        SDL_FreeSurface(surface);
        return {};
    }
    return {surface, movie};
}

// SDL_DisplayFormat needs a video mode; without one the image becomes a
// 32-bit surface of the program's layout (with alpha when it has alpha).
SDL_Surface* to_display_format(SDL_Surface* img, bool alpha) {
    if (SDL_GetVideoSurface()) return alpha ? SDL_DisplayFormatAlpha(img) : SDL_DisplayFormat(img);
    SDL_Surface* model = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0x00ff0000, 0x0000ff00,
                                              0x000000ff, alpha ? 0xff000000 : 0);
    if (!model) return nullptr;
    SDL_Surface* converted = SDL_ConvertSurface(img, model->format, SDL_SWSURFACE);
    SDL_FreeSurface(model);
    return converted;
}

// The file's bytes, when it is no larger than an image file may be.
std::vector<uint8_t> read_image_file(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size <= 0 || static_cast<uint64_t>(size) > MAX_IMAGE_FILE_BYTES || !in.seekg(0)) return bytes;
    bytes.resize(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
    return bytes;
}

// The decoded image as it is kept: fitted to the square at once unless kept
// whole, then in the display format with its transparency. The decoding
// gives the user the chance to quit, and gives up after its time limit.
SDL_Surface* decode_still_image(const std::vector<uint8_t>& bytes, bool tga, bool whole) {
    SDL_Surface* img = decode_image_surface(bytes, tga, decode_watch{check_exit});
    if (!img) return nullptr;
    if (!whole) {
        image_scaler scaler;
        if (SDL_Surface* fitted = fit_image_to_square(img, BGA_SIZE, scaler)) {
            SDL_FreeSurface(img);
            img = fitted;
        }
    }
    const bool alpha = img->format->Amask != 0;
    SDL_Surface* converted = to_display_format(img, alpha);
    SDL_FreeSurface(img);
    if (!converted) return nullptr;
    if (alpha) SDL_SetAlpha(converted, SDL_SRCALPHA | SDL_RLEACCEL, 255);
    else SDL_SetColorKey(converted, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    return converted;
}

struct still_image {
    SDL_Surface* surface = nullptr;
    bool over_budget = false;
};

// The still image for a key: the one already decoded from the same file, or
// the file decoded now when the budget has room for what it keeps (told
// from its header before decoding; charged as kept after).
still_image load_still_file(image_loading& images, const std::string& name, bool whole) {
    const std::optional<std::string> file = resolve_relative_file(name, IMAGE_EXTS);
    if (!file) return {};
    const bool tga = is_tga_name(name);
    // Known by the file itself, links resolved: names linked to one file
    // share its decoding as names of it in another case do.
    const std::string id = real_path(*file).value_or(*file) + (whole ? "\n1" : "\n0") + (tga ? "1" : "0");
    if (auto found = images.by_file.find(id); found != images.by_file.end()) return {found->second};
    const std::vector<uint8_t> bytes = read_image_file(*file);
    const std::optional<image_size> size = read_image_size(bytes, tga);
    if (size && size->w > 0 && size->h > 0 && size->w <= MAX_IMAGE_SIDE && size->h <= MAX_IMAGE_SIDE &&
        !budget_has_room(kept_image_bytes(*size, whole)))
        return {nullptr, true};
    SDL_Surface* surface = decode_still_image(bytes, tga, whole);
    if (surface && !charge_image_budget(surface_bytes(surface))) {
        SDL_FreeSurface(surface);
        return {nullptr, true};
    }
    images.by_file[id] = surface;
    return {surface};
}

// A name the chart repeats is the file it named before.
still_image load_still_image(image_loading& images, const std::string& name, bool whole) {
    const std::string name_id = name + (whole ? "\n1" : "\n0");
    if (auto found = images.by_name.find(name_id); found != images.by_name.end()) return {found->second};
    const still_image image = load_still_file(images, name, whole);
    if (!image.over_budget) images.by_name[name_id] = image.surface;
    return image;
}

void warn_over_budget(int key, const std::string& name) {
    warn("image #BMP%s (%s) not loaded: the chart's images would take more than %lld MiB "
         "(QUORVELLE_IMAGE_BUDGET)",
         key_name(key).c_str(), name.c_str(), static_cast<long long>(image_budget.limit_bytes >> 20));
}

void load_image(int i, image_loading& images) {
    std::string& name = chart.imgpath[static_cast<size_t>(i)];
    if (name.empty()) return;
    resource_loaded(name.c_str());
    image_resource& res = resources.imgres[static_cast<size_t>(i)];
    bool tried = false, over_budget = false;
    if (is_movie_name(name)) {
        if (settings.opt_bga == 0) {
            tried = true;
            over_budget = !charge_image_budget(SQUARE_BYTES);
            bool still = false;
            if (!over_budget) res = load_movie(name, still);
            if (!over_budget && !res.surface) image_budget.used_bytes -= SQUARE_BYTES;
            if (still)
                warn("movie #BMP%s (%s) shown as a still image: no thread left to play it",
                     key_name(i).c_str(), name.c_str());
        }
    } else if (settings.opt_bga <= 1) {
        tried = true;
        const still_image image = load_still_image(images, name, images.kept_whole[static_cast<size_t>(i)]);
        res.surface = image.surface;
        over_budget = image.over_budget;
    }
    if (over_budget) warn_over_budget(i, name);
    else if (tried && !res.surface) warn("failed to load image #BMP%s (%s)", key_name(i).c_str(), name.c_str());
    release(name);
}

////////////////////////////////////////////////////////////////////////////////
// #BGA copies

SDL_Surface* blank_bga_target() {
    if (!budget_has_room(SQUARE_BYTES)) return nullptr;
    SDL_Surface* s = newsurface(BGA_SIZE, BGA_SIZE);
    if (!s) return nullptr;
    image_budget.used_bytes += surface_bytes(s);
    SDL_FillRect(s, nullptr, 0);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    return s;
}

bool fits_sint16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// How many keys show each surface: keys naming one file share it.
using surface_users = std::map<SDL_Surface*, int>;

surface_users count_surface_users() {
    surface_users users;
    for (const image_resource& res : resources.imgres)
        if (res.surface && !res.movie) ++users[res.surface];
    return users;
}

// A copy into an image other keys share goes into a copy of its own, so that
// the others keep showing the file as it is.
bool make_private(image_resource& dst, surface_users& users) {
    int& n = users[dst.surface];
    if (n <= 1) return true;
    if (!budget_has_room(surface_bytes(dst.surface))) return false;
    SDL_Surface* own = SDL_ConvertSurface(dst.surface, dst.surface->format, SDL_SWSURFACE);
    if (!own) return false;
    image_budget.used_bytes += surface_bytes(own);
    --n;
    users[own] = 1;
    dst.surface = own;
    return true;
}

void apply_bga_command(const bga_blit& b, surface_users& users) {
    if (b.dst < 0 || b.dst >= NUM_KEYS || b.src < 0 || b.src >= NUM_KEYS) return;
    image_resource& dst = resources.imgres[static_cast<size_t>(b.dst)];
    const image_resource& src = resources.imgres[static_cast<size_t>(b.src)];
    if (dst.movie || src.movie || !src.surface) return;
    int64_t x1 = std::max(b.x1, 0), y1 = std::max(b.y1, 0);
    int64_t w = std::min<int64_t>(x1 + BGA_SIZE, b.x2) - x1;
    int64_t h = std::min<int64_t>(y1 + BGA_SIZE, b.y2) - y1;
    // x2 or y2 before the start: no rectangle at all (not a huge unsigned one).
    if (w < 0 || h < 0) return;
    if (!dst.surface) {
        dst.surface = blank_bga_target();
        if (dst.surface) users[dst.surface] = 1;
    }
    if (!dst.surface || !make_private(dst, users)) return;
    // Coordinates beyond SDL's 16-bit rectangles lie outside every surface:
    // nothing would be copied.
    if (!fits_sint16(x1) || !fits_sint16(y1) || !fits_sint16(b.dx) || !fits_sint16(b.dy)) return;
    SDL_Rect from = {static_cast<Sint16>(x1), static_cast<Sint16>(y1), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    SDL_Rect to = {static_cast<Sint16>(b.dx), static_cast<Sint16>(b.dy), 0, 0};
    if (b.dst != b.src) {
        SDL_UpperBlit(src.surface, &from, dst.surface, &to);
        return;
    }
    // A copy within one image reads from a snapshot, so the copied pixels are
    // those before the copy, as with two images.
    SDL_Surface* copy = SDL_ConvertSurface(src.surface, src.surface->format, SDL_SWSURFACE);
    if (!copy) return;
    SDL_UpperBlit(copy, &from, dst.surface, &to);
    SDL_FreeSurface(copy);
}

// A still image larger than the square shows whole, scaled down and centred.
// Those the #BGA copies use come here after the copies, whose coordinates
// are the image's own pixels (the others were fitted as they were decoded).
// A surface several keys share is fitted once.
void fit_large_still_images() {
    image_scaler scaler;
    std::map<SDL_Surface*, SDL_Surface*> fitted_of;
    for (image_resource& res : resources.imgres) {
        if (!res.surface || res.movie) continue;
        auto [at, first] = fitted_of.try_emplace(res.surface, nullptr);
        if (first) {
            at->second = fit_image_to_square(res.surface, BGA_SIZE, scaler);
            if (at->second) {
                image_budget.used_bytes += surface_bytes(at->second) - surface_bytes(res.surface);
                SDL_FreeSurface(res.surface);
            }
        }
        if (at->second) res.surface = at->second;
    }
}

void wait_for_deadline() {
    while (get_ticks() < loader.deadline) {
        check_exit();
        SDL_Delay(1);
    }
}

} // namespace

std::string format_info_line() {
    std::string line = format("Level %d | BPM %.2f%s | %d note%s [%dKEY%s]",
                              chart.value[V_PLAYLEVEL], chart.initbpm,
                              stats.hasbpmchange ? "?" : "", stats.nnotes,
                              stats.nnotes == 1 ? "" : "s", keyspec.nkeys,
                              stats.haslongnote ? "-LN" : "");
    if (line.size() > MAX_INFO_LINE) line.resize(MAX_INFO_LINE);
    return line;
}

void resource_loaded(const char* name) {
    int now = get_ticks();
    if (!settings.opt_showinfo ||
        static_cast<int64_t>(now) - loader.lastinfo <= PROGRESS_INTERVAL_MS)
        return;
    loader.lastinfo = now;
    if (!exclusive_mode()) draw_loading_progress(name);
    else if (name) std::fprintf(stderr, "\r%72s\rLoading: %s", "", console_name(name).c_str());
    else std::fprintf(stderr, "\r%72s\rLoading done.", "");
    if (exclusive_mode()) note_console_line_open();
    check_exit();
}

void apply_bga_commands() {
    surface_users users = count_surface_users();
    for (int k = 0; k < chart.blitcmd.count; ++k)
        apply_bga_command(chart.blitcmd.items[static_cast<size_t>(k)], users);
    chart.blitcmd = {};
}

void free_loaded_images() {
    std::set<SDL_Surface*> freed;
    for (image_resource& res : resources.imgres) {
        if (res.movie) close_movie(res.movie);
        if (res.surface && freed.insert(res.surface).second) SDL_FreeSurface(res.surface);
        res = {};
    }
}

std::optional<int64_t> image_budget_mib(const char* value) {
    if (!value) return DEFAULT_IMAGE_BUDGET_MIB;
    std::optional<int> mib = whole_number_in(value, 1, MAX_IMAGE_BUDGET_MIB);
    if (!mib) return std::nullopt;
    return *mib;
}

void read_image_budget() {
    const char* value = std::getenv("QUORVELLE_IMAGE_BUDGET");
    std::optional<int64_t> mib = image_budget_mib(value);
    if (!mib) die("Invalid value of QUORVELLE_IMAGE_BUDGET: %s (whole MiB from 1 to %d)", value, MAX_IMAGE_BUDGET_MIB);
    image_budget.limit_bytes = *mib << 20;
}

void play_show_stagefile() {
    std::string info = format_info_line();
    if (!exclusive_mode()) draw_loading_screen(info);
    else if (settings.opt_showinfo) print_song_info(info);

    loader.deadline = add_ticks(get_ticks(), MIN_LOADING_MS);
    loader.lastinfo = -1000;
    image_budget.used_bytes = 0;
    {
        active_pipeline sounds;
        image_loading images;
        mark_images_kept_whole(images);
        start_sound_decoding(sounds.pipeline);
        for (int i = 0; i < NUM_KEYS; ++i) {
            load_sound(i, sounds.pipeline);
            load_image(i, images);
        }
    }
    make_slice_chunks(sound_decoding_rate());
    apply_bga_commands();
    fit_large_still_images();
    forget_resource_listings();

    if (settings.opt_showinfo) {
        loader.lastinfo = -1000;
        resource_loaded(nullptr);
        end_loading_screen();
    }
    wait_for_deadline();
    if (!exclusive_mode() && settings.opt_bga != 2) init_video();
}

double sound_length_ms(int key) {
    const sound_resource* res = sound_of(key);
    const Mix_Chunk* chunk = res ? res->chunk : nullptr;
    return chunk ? chunk->alen / 176.4 : 0.0;
}

namespace {

// The frame at ms of a sound of total frames, within 0..total.
uint32_t frame_at(double ms, int rate, uint32_t total) {
    const double f = std::round(ms * rate / 1000.0);
    if (!(f > 0.0)) return 0;
    return f >= total ? total : static_cast<uint32_t>(f);
}

}  // namespace

void make_slice_chunks(int rate) {
    constexpr uint32_t FRAME_BYTES = 4;  // 16-bit stereo
    const size_t n = chart.slices.size();
    resources.slice_sounds.assign(n, sound_resource{});
    // Sized once: the sound entries point at these chunks.
    resources.slice_chunks.assign(n, Mix_Chunk{});
    for (size_t i = 0; i < n; ++i) {
        const sound_slice& s = chart.slices[i];
        sound_resource& res = resources.slice_sounds[i];
        if (s.key <= 0 || s.key >= NUM_KEYS || rate <= 0) continue;
        const Mix_Chunk* whole = resources.sndres[static_cast<size_t>(s.key)].chunk;
        if (!whole) continue;
        const uint32_t total = whole->alen / FRAME_BYTES;
        const uint32_t start = frame_at(s.start_ms, rate, total);
        const uint32_t end = s.end_ms < 0.0 ? total : frame_at(s.end_ms, rate, total);
        if (start >= end) continue;  // nothing of the file is left for it
        Mix_Chunk& c = resources.slice_chunks[i];
        c.allocated = 0;
        c.abuf = whole->abuf + size_t{start} * FRAME_BYTES;
        c.alen = (end - start) * FRAME_BYTES;
        c.volume = whole->volume;
        res.chunk = &c;
    }
}
