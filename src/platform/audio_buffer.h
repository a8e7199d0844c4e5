// The mixer's buffer size, in sample frames, from QUORVELLE_AUDIO_BUFFER: a
// smaller buffer brings the sound out sooner. No state.
#pragma once

#include <array>
#include <optional>

// SDL 1.2's PulseAudio driver plays a sound about 1.75 x the buffer after it
// is mixed: 40 ms at 1024 frames, 81 at 2048; 256 underruns under load.
inline constexpr int DEFAULT_AUDIO_BUFFER = 1024;
inline constexpr std::array<int, 5> AUDIO_BUFFER_SIZES = {256, 512, 1024, 2048, 4096};

// The buffer size the variable's value names: the default when it is not set,
// nothing when the value is not exactly one of the allowed sizes.
std::optional<int> audio_buffer_frames(const char* value);

// Reads QUORVELLE_AUDIO_BUFFER; dies naming the variable and the allowed
// sizes on any other value.
int read_audio_buffer();
