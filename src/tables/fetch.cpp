// Fetching with libcurl under an explicit allow-list of protocols (for the
// first address and every redirect), certificate checks, time limits and a
// cap on the body counted as it arrives; and reading a named local file.
#include "tables/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "platform/version.h"
#include "tables/table.h"

namespace tables {

namespace {

// Shared by every call of fetch_web, so the global start-up runs once even when first calls come
// from several threads.
std::once_flag curl_started;

// Lets the unique_ptr in fetch_web release the handle on each of its return paths.
struct easy_free {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What the write callback sees: the body so far and the cap.
struct body_sink {
    // too_big tells the program's own refusal apart from other write errors, since libcurl reports
    // both with the same code.
    std::string body;
    size_t max_bytes = 0;
    bool too_big = false;
};

// libcurl calls this once for each piece that arrives, and a return value other than the piece's
// size stops the transfer. A body of exactly max_bytes passes; one byte more does not, and the
// piece that would cross the cap is not stored.
size_t take_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<body_sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->too_big = true;
        return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

// Whole MiB, rounded down: 33554432 >> 20 gives "32 MiB".
std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Tenths are cut, not rounded, and shown only when there is a remainder: 10000 gives "10 s", 1550
// gives "1.5 s".
std::string seconds(long ms) { return std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "") + " s"; }

std::string error_text(CURLcode rc, const body_sink& sink, const fetch_limits& limits, const char* detail) {
    // Tested before the code itself, because a body stopped by take_body arrives as a plain write
    // error. CURLE_FILESIZE_EXCEEDED is libcurl's own refusal under CURLOPT_MAXFILESIZE_LARGE.
    if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED) return "the answer is larger than " + mib(limits.max_bytes);
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        // Both time limits give the same code, so the detail text decides. Leaving off the first
        // letter matches "Connection" as well as "connect".
        return sink.body.empty() && std::strstr(detail, "onnect") ? "no connection within " + seconds(limits.connect_timeout_ms)
                                                                  : "no whole answer within " + seconds(limits.total_timeout_ms);
    case CURLE_UNSUPPORTED_PROTOCOL: return "an address or redirect that is not http or https";
    case CURLE_TOO_MANY_REDIRECTS: return "more than " + std::to_string(limits.max_redirects) + " redirects";
    default: break;
    }
    // The error buffer can stay empty, and then libcurl's general text for the code is used.
    return *detail ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

// libcurl keeps plain pointers to sink and errors, so both must stay alive and in place throughout
// the transfer.
void set_options(CURL* c, const std::string& address, const fetch_limits& limits, body_sink& sink, char* errors) {
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have a list of their own, so a server cannot send the fetch on to a protocol such
    // as file.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host asked for; VERIFYPEER alone checks
    // only who issued it.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    // Can refuse early, on a size the server declares. take_body still counts, as an answer need
    // not declare one.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for the resolver's timeouts
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, limits.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
}

}  // namespace

std::string program_user_agent() {
    std::string version = VERSION;
    // The prefix is 10 characters long and is removed so that the name does not appear twice.
    // Spaces then become hyphens, because a space would end the product token in a User-Agent
    // header.
    if (version.rfind("Quorvelle ", 0) == 0) version.erase(0, 10);
    for (char& c : version)
        if (c == ' ') c = '-';
    return "Quorvelle/" + version;
}

fetch_result fetch_web(const std::string& address, const fetch_limits& limits) {
    std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    fetch_result result;
    result.address = address;
    const std::string scheme = scheme_of(address);
    if (scheme != "http" && scheme != "https") {
        result.error = "not an http or https address";
        return result;
    }
    std::unique_ptr<CURL, easy_free> c(curl_easy_init());
    if (!c) {
        result.error = "libcurl could not start";
        return result;
    }
    body_sink sink;
    sink.max_bytes = limits.max_bytes;
    std::array<char, CURL_ERROR_SIZE> errors{};
    set_options(c.get(), address, limits, sink, errors.data());
    const CURLcode rc = curl_easy_perform(c.get());
    // The address belongs to the handle, so it is copied into the result while the handle lives.
    // This happens before rc is looked at, so a failed fetch also reports how far the redirects
    // led.
    char* effective = nullptr;
    if (curl_easy_getinfo(c.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.address = effective;
    if (rc != CURLE_OK) {
        result.error = error_text(rc, sink, limits, errors.data());
        return result;
    }
    // For libcurl a 404 page is a completed transfer, so the status needs its own test.
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        result.error = "the server answered " + std::to_string(status);
        return result;
    }
    result.body = std::move(sink.body);
    result.ok = true;
    return result;
}

fetch_result read_local(const std::string& path, const fetch_limits& limits) {
    fetch_result result;
    result.address = path;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
    // test for a regular file then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = "not a file";
        return result;
    }
    if (static_cast<unsigned long long>(st.st_size) > limits.max_bytes) {
        ::close(fd);
        result.error = "larger than " + mib(limits.max_bytes);
        return result;
    }
    // The size is fixed here, so bytes added to the file during the read are left out and the cap
    // holds.
    result.body.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated from where it stopped; a
    // signal's interruption only tries again.
    while (got < result.body.size()) {
        const ssize_t n = ::read(fd, result.body.data() + got, result.body.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    result.body.resize(got);  // a file cut short while read is read as it is
    result.ok = true;
    return result;
}

fetch_result fetch_any(const std::string& address, const fetch_limits& limits) {
    const std::string scheme = scheme_of(address);
    // A path such as "tables/index.html" has no scheme and is read from disk; a word followed by a
    // colon counts as a scheme and must be http or https.
    if (scheme.empty()) return read_local(address, limits);
    if (scheme == "http" || scheme == "https") return fetch_web(address, limits);
    fetch_result refused;
    refused.address = address;
    refused.error = "not an http or https address";
    return refused;
}

}  // namespace tables
