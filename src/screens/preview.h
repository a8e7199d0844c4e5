// The song select's preview music: 400 ms after the selection lands on a song,
// its preview file plays looping until the selection leaves the song, then
// fades out in 150 ms. The file is the one the chart names (#PREVIEW, or a
// bmson chart's preview_music), else the folder's file named preview. The file is found and decoded on a thread of its own,
// through play's decoders and sound budget, so the list never waits for it;
// the main thread only starts and stops mixer channels. Owns previews (the
// audio device while the select holds it, the thread and the chunks).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

inline constexpr int64_t PREVIEW_DELAY_MS = 400;   // on a song this long before its preview starts
inline constexpr int PREVIEW_FADE_MS = 150;        // a preview stopped fades out over this
inline constexpr size_t MAX_PREVIEW_CHART_BYTES = 16 << 20;  // a chart read for its #PREVIEW
inline constexpr int64_t MAX_PREVIEW_BYTES = int64_t{64} << 20;  // decoded samples: some 6 minutes

////////////////////////////////////////////////////////////////////////////////
// Which file, and when (pure logic)

// The name #PREVIEW gives in a chart's text (the last one, as headers go);
// nothing when there is none.
std::optional<std::string> preview_name_in_chart(std::string_view text);

// The folder's preview file by its entries: the first in byte order whose name
// starts with "preview" (any case) and ends in a sound extension; nothing
// when none does.
std::optional<std::string> preview_entry(std::vector<std::string> entries);

// Whether a name the chart gives stays inside its package, as every resource
// name must (name_stays_in_package: relative, at most one folder above).
bool preview_name_is_inside(std::string_view name);

// What the selection's moves ask of the preview, frame by frame.
struct preview_tracker {
    std::string song;            // the song the selection is on ("" for none)
    int64_t landed_ms = 0;       // when it landed there
    bool asked = false;          // its preview was asked for
};
enum preview_step_action { PREVIEW_KEEP = 0, PREVIEW_STOP, PREVIEW_ASK };

// The step for the selection on song at now_ms: STOP when it left the song
// it was on, ASK once it has stayed PREVIEW_DELAY_MS on a song, else KEEP.
preview_step_action preview_step(preview_tracker& t, const std::string& song, int64_t now_ms);

////////////////////////////////////////////////////////////////////////////////
// The sound

// One preview on a mixer channel of its own: the chunk does not own its
// samples (Mix_QuickLoad_RAW), so they live beside it.
struct preview_voice {
    Mix_Chunk* chunk = nullptr;
    std::vector<Sint16> samples;
    std::string song;
};

struct preview_state {
    // Shared with the thread (mutex).
    std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
    std::string wanted;            // song folder "\n" chart file asked for; "" for none
    int wanted_rate = 0;           // the mixer's rate it is decoded for
    std::string ready_for;         // the request ready holds
    std::optional<std::vector<Sint16>> ready;  // decoded, not yet taken
    bool stopping = false;
    uint64_t decoded = 0;          // previews decoded so far
    // The main thread's alone.
    bool sound_open = false;       // the select holds the audio device
    bool warned = false;           // the device failed to open: warned once, not tried again
    preview_tracker tracker;
    preview_voice voices[2];       // the one playing and the one fading out
    int current = 0;               // the voice index the next preview plays on
};
inline preview_state previews;    // written only by preview.cpp

// Opens the audio device for previews (the play's format); without one the
// select stays silent and warns once, and later calls give up at once. Plays open their own device: call
// close_preview_sound before one and this again after.
bool open_preview_sound();
void close_preview_sound();

void start_preview_thread();
void stop_preview_thread();

// Each frame: the selection is on the song of folder (absolute; "" for none)
// with chart the file of its selected chart. Starts, changes and stops the
// preview as the selection moves.
void follow_preview(const std::string& folder, const std::string& chart, int64_t now_ms);

// Whether a preview is sounding (not counting one fading out).
bool preview_playing();
