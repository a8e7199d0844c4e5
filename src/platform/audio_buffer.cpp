// The mixer's buffer size from QUORVELLE_AUDIO_BUFFER.
#include "platform/audio_buffer.h"

#include <cstdlib>
#include <string>

#include "platform/errors.h"

std::optional<int> audio_buffer_frames(const char* value) {
    if (!value) return DEFAULT_AUDIO_BUFFER;
    // Only the plain decimal spellings: " 512", "+512" or "0512" are refused
    // rather than guessed at.
    for (int frames : AUDIO_BUFFER_SIZES)
        if (std::to_string(frames) == value) return frames;
    return std::nullopt;
}

int read_audio_buffer() {
    const char* value = std::getenv("QUORVELLE_AUDIO_BUFFER");
    std::optional<int> frames = audio_buffer_frames(value);
    if (!frames)
        die("Invalid value of QUORVELLE_AUDIO_BUFFER: %s (use 256, 512, 1024, 2048 or 4096 sample frames)",
            value);
    return *frames;
}
