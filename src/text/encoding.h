// Chart texts as UTF-8: UTF-8 as it is, Shift-JIS (CP932) converted to
// UTF-8, and cuts to a number of terminal columns that never split a
// character. Pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

bool is_valid_utf8(std::string_view text);

// text read as CP932 (Shift-JIS) and written as UTF-8; nothing when it is not CP932.
std::optional<std::string> cp932_to_utf8(std::string_view text);

// A text from a chart as the console shows it: valid UTF-8 as it is, else
// converted from CP932, else as it is (charts made on Windows keep Shift-JIS).
std::string console_text(std::string_view text);

// Columns the text takes on a terminal: 2 for a wide (East Asian) character,
// 0 for a combining mark, 1 for any other character and for each byte that
// is not UTF-8.
size_t console_columns(std::string_view text);

// The longest start of text that takes at most columns columns; a character
// that does not fit whole is left out.
std::string_view cut_to_columns(std::string_view text, size_t columns);
