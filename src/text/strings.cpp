// Small text helpers.
#include "text/strings.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
// Folds only ASCII a-z, whatever the locale; bytes from 0x80 up pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}

int strieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return 0;
    return 1;
}

int strisuffix(std::string_view s, std::string_view suffix) {
    // The size test must come first: with a longer suffix the subtraction would wrap and substr
    // would throw. An empty suffix matches any s.
    return s.size() >= suffix.size() && strieq(s.substr(s.size() - suffix.size()), suffix);
}

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    // The extra 1 is for the terminator, which lands on the string's own: "abc" measures 3 and is
    // written with a limit of 4.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

namespace {

std::string time_text(const std::tm* tm, const char* format) {
    // localtime_r and gmtime_r return null when the year does not fit in tm.
    if (!tm) return "";
    // A calendar date of the formats used fits in far less; strftime gives 0
    // (and no text) for one that would not.
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, tm);
    return std::string(text, n);
}

}  // namespace

std::string local_time_text(long long seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    return time_text(localtime_r(&t, &tm), format);
}

std::string utc_time_text(long long seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    return time_text(gmtime_r(&t, &tm), format);
}
