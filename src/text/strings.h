// Small text helpers shared by every subsystem.
#pragma once

#include <string>
#include <string_view>

// 1 when a and b are equal after folding ASCII a-z to upper case, else 0.
int strieq(std::string_view a, std::string_view b);

// 1 when s ends with suffix under strieq, else 0.
int strisuffix(std::string_view s, std::string_view suffix);

// printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A moment (seconds since the epoch) written by strftime's format, in local
// time or in UTC; "" for a moment the calendar cannot hold.
std::string local_time_text(long long seconds, const char* format);
std::string utc_time_text(long long seconds, const char* format);
