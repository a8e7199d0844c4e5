// Fetching a table's page, header and data: over http or https with libcurl
// under fixed limits, or from a local file the player named. Owns libcurl's
// process-wide start-up (done once, on first use).
#pragma once

#include <cstddef>
#include <string>

namespace tables {

// "Quorvelle/<version>", from the program's version ("2.0.0 alpha 2" as 2.0.0-alpha-2).
std::string program_user_agent();

// What a fetch may take. The defaults are the program's; tests shorten them.
struct fetch_limits {
    std::string user_agent = program_user_agent();
    long connect_timeout_ms = 10000;    // to reach the server
    long total_timeout_ms = 30000;      // for the whole of one file, redirects included
    size_t max_bytes = 32u << 20;       // a body over this is refused (after decompression)
    long max_redirects = 5;
};

struct fetch_result {
    bool ok = false;
    std::string body;
    std::string address;  // where the body came from, after redirects (a base for what it names)
    std::string error;    // why not, when !ok
};

// The body at an http or https address. Redirects are followed only to http
// or https; certificates are checked; limits as given.
fetch_result fetch_web(const std::string& address, const fetch_limits& limits);

// The bytes of a local file, no more than limits.max_bytes.
fetch_result read_local(const std::string& path, const fetch_limits& limits);

// fetch_web for an http or https address, read_local for anything without a
// scheme; any other scheme is refused.
fetch_result fetch_any(const std::string& address, const fetch_limits& limits);

}  // namespace tables
