// Chart texts decoded once for the screen: always valid UTF-8, whatever the
// bytes were. Pure functions, no state.
#pragma once

#include <string>
#include <string_view>

// The text in UTF-8: valid UTF-8 as it is, else read as CP932 (Shift-JIS),
// where a byte that starts no CP932 character becomes U+FFFD, so no stray
// byte ever reaches a font.
std::string chart_text_utf8(std::string_view text);

// The characters (code points) of a valid UTF-8 text, each as its bytes.
size_t utf8_characters(std::string_view utf8);
