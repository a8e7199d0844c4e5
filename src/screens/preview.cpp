// Preview music of the song select: which file a song's preview is, the
// thread that finds and decodes it, and the two mixer channels it plays and
// fades out on. Owns previews.
#include "screens/preview.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "chart/bmson.h"
#include "chart/reader.h"
#include "platform/directory.h"
#include "resources/paths.h"
#include "resources/sound_decode.h"
#include "platform/errors.h"

namespace {

////////////////////////////////////////////////////////////////////////////////
// Finding the file (the thread's)

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string read_bounded(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    bytes.resize(limit);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}


// Whether file, links resolved, lies under folder: a link in the package
// pointing elsewhere is no preview.
bool lies_under(const std::string& folder, const std::string& file) {
    const std::string f = real_path(folder).value_or(""), p = real_path(file).value_or("");
    return !f.empty() && !p.empty() && p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 &&
           (f == "/" || p[f.size()] == '/');
}

// The name a bmson chart gives as its info's preview_music. The whole chart
// is read for it, on this thread's own chart state; a refused chart names none.
std::optional<std::string> preview_name_in_bmson(const std::string& chart) {
    const std::string text = read_bounded(chart, MAX_BMSON_BYTES);
    bmson_read r = read_bmson_text(text);
    if (!r.error.empty() || r.extras.preview_music.empty()) return std::nullopt;
    return std::move(r.extras.preview_music);
}

std::optional<std::string> named_preview(const std::string& folder, const std::string& chart) {
    const std::optional<std::string> name = is_bmson_name(chart)
        ? preview_name_in_bmson(chart)
        : preview_name_in_chart(read_bounded(chart, MAX_PREVIEW_CHART_BYTES));
    if (!name) return std::nullopt;
    // Looked up as every name a chart gives: inside the package, a name or a
    // link that leaves it refused with one warning.
    return find_resource_file(folder, *name, SOUND_EXTS);
}

std::optional<std::string> folder_preview(const std::string& folder) {
    std::optional<std::vector<std::string>> entries = list_directory(folder);
    if (!entries) return std::nullopt;
    // Only regular files count; a directory named preview.wav is passed over.
    std::erase_if(*entries, [&](const std::string& e) { return !is_regular_file(folder + "/" + e); });
    std::optional<std::string> entry = preview_entry(std::move(*entries));
    if (!entry || !lies_under(folder, folder + "/" + *entry)) return std::nullopt;
    return folder + "/" + *entry;
}

// The preview's samples at rate, or nothing (no file, unreadable, over budget).
std::optional<std::vector<Sint16>> decode_preview(const std::string& request, int rate) {
    const size_t cut = request.find('\n');
    const std::string folder = request.substr(0, cut), chart = request.substr(cut + 1);
    std::optional<std::string> path = named_preview(folder, chart);
    if (!path) path = folder_preview(folder);
    if (!path || rate <= 0) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromFile(path->c_str(), "rb");
    if (!rw) return std::nullopt;
    sound_budget budget;
    budget.limit_bytes = std::min(sound_decode.budget_bytes, MAX_PREVIEW_BYTES);
    decoded_sound sound = decode_sound_within(rw, rate, &budget);
    return std::move(sound.samples);
}

void run_worker() {
    std::unique_lock lock(previews.mutex);
    std::string done;
    while (true) {
        previews.wake.wait(lock, [&] { return previews.stopping || previews.wanted != done; });
        if (previews.stopping) return;
        const std::string request = previews.wanted;
        const int rate = previews.wanted_rate;
        lock.unlock();
        std::optional<std::vector<Sint16>> samples;
        if (!request.empty()) samples = decode_preview(request, rate);
        lock.lock();
        done = request;
        ++previews.decoded;
        previews.ready_for = request;
        previews.ready = std::move(samples);
    }
}

////////////////////////////////////////////////////////////////////////////////
// Playing (the main thread's)

void ask_for(const std::string& request) {
    {
        std::lock_guard lock(previews.mutex);
        if (request == previews.wanted) return;
        previews.wanted = request;
        previews.wanted_rate = sound_decoding_rate();
        previews.ready.reset();
    }
    previews.wake.notify_all();
}

std::optional<std::vector<Sint16>> take_ready() {
    std::lock_guard lock(previews.mutex);
    if (!previews.ready || previews.ready_for != previews.wanted || previews.wanted.empty()) return std::nullopt;
    std::optional<std::vector<Sint16>> samples = std::move(previews.ready);
    previews.ready.reset();
    return samples;
}

void free_voice(int channel) {
    preview_voice& v = previews.voices[channel];
    if (v.chunk) {
        Mix_HaltChannel(channel);
        Mix_FreeChunk(v.chunk);
    }
    v = {};
}

// Voices whose fade has ended give back their samples.
void reap_voices() {
    for (int channel = 0; channel < 2; ++channel)
        if (previews.voices[channel].chunk && !Mix_Playing(channel)) free_voice(channel);
}

void play_voice(std::vector<Sint16> samples, const std::string& song) {
    if (samples.empty()) return;
    const int channel = previews.current;
    free_voice(channel);
    preview_voice& v = previews.voices[channel];
    v.samples = std::move(samples);
    v.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(v.samples.data()),
                                static_cast<Uint32>(v.samples.size() * sizeof(Sint16)));
    v.song = song;
    if (!v.chunk || Mix_PlayChannel(channel, v.chunk, -1) < 0) free_voice(channel);
}

// The preview sounding fades out on its channel; the next plays on the other.
void fade_out() {
    const int channel = previews.current;
    if (previews.voices[channel].chunk && Mix_Playing(channel)) Mix_FadeOutChannel(channel, PREVIEW_FADE_MS);
    previews.current = 1 - channel;
}

}  // namespace

////////////////////////////////////////////////////////////////////////////////
// Pure logic

std::optional<std::string> preview_name_in_chart(std::string_view text) {
    std::optional<std::string> name;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.size() < 9 || line[0] != '#' || !starts_with_folded(line.substr(1), "PREVIEW")) continue;
        std::string_view rest = line.substr(8);
        if (rest.front() != ' ' && rest.front() != '\t') continue;  // another command (#PREVIEWX)
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\0'))
            rest.remove_suffix(1);
        if (!rest.empty() && rest.find('\0') == std::string_view::npos) name = std::string(rest);
    }
    return name;
}

std::optional<std::string> preview_entry(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) {
        const std::string lower = lower_ascii(e);
        if (lower.compare(0, 7, "preview") != 0) continue;
        for (const char* ext : SOUND_EXTS) {
            const std::string_view x = ext;
            if (lower.size() > x.size() && lower.compare(lower.size() - x.size(), x.size(), x) == 0) return e;
        }
    }
    return std::nullopt;
}

bool preview_name_is_inside(std::string_view name) { return !name.empty() && name_stays_in_package(name); }

preview_step_action preview_step(preview_tracker& t, const std::string& song, int64_t now_ms) {
    if (song != t.song) {
        const bool was_asked = t.asked;
        t = {song, now_ms, false};
        return was_asked ? PREVIEW_STOP : PREVIEW_KEEP;
    }
    if (t.asked || song.empty() || now_ms - t.landed_ms < PREVIEW_DELAY_MS) return PREVIEW_KEEP;
    t.asked = true;
    return PREVIEW_ASK;
}

////////////////////////////////////////////////////////////////////////////////
// The sound

bool open_preview_sound() {
    if (previews.sound_open) return true;
    // A device that failed once is not tried again after each play: the
    // attempt costs time and, with ALSA, lines on the error stream.
    if (previews.warned) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) < 0) {
        if (!previews.warned) warn("The song select has no sound: %s", SDL_GetError());
        previews.warned = true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(2);
    previews.sound_open = true;
    previews.tracker = {};  // the selection lands anew: its preview starts after the delay
    previews.current = 0;
    return true;
}

void close_preview_sound() {
    ask_for("");
    if (!previews.sound_open) return;
    free_voice(0);
    free_voice(1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    previews.sound_open = false;
}

void start_preview_thread() {
    if (previews.worker.joinable()) return;
    previews.stopping = false;
    previews.worker = std::thread(run_worker);
}

void stop_preview_thread() {
    {
        std::lock_guard lock(previews.mutex);
        previews.stopping = true;
    }
    previews.wake.notify_all();
    if (previews.worker.joinable()) previews.worker.join();
    previews.wanted.clear();
    previews.ready_for.clear();
    previews.ready.reset();
}

void follow_preview(const std::string& folder, const std::string& chart, int64_t now_ms) {
    if (!previews.sound_open) return;
    reap_voices();
    switch (preview_step(previews.tracker, folder, now_ms)) {
    case PREVIEW_KEEP: break;
    case PREVIEW_STOP: fade_out(); ask_for(""); break;
    case PREVIEW_ASK: ask_for(folder + "\n" + chart); break;
    }
    if (std::optional<std::vector<Sint16>> samples = take_ready()) play_voice(std::move(*samples), folder);
}

bool preview_playing() {
    const preview_voice& v = previews.voices[previews.current];
    return previews.sound_open && v.chunk && Mix_Playing(previews.current) && !Mix_FadingChannel(previews.current);
}
