// Reading a table from its source: the page's meta tag leads to the header,
// the header's data_url (one or a list) to the data. Local sources may name
// only files beside themselves; web sources only http and https addresses.
#include "tables/source.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace tables {

namespace {

// Turns one source string into a filled fetched_table, or into a reason in error. fetch_table
// fetches the first file and lets the kind of its body decide how much of the chain is left: a
// page leads through its meta tag to read_header, and a header leads to fetch_data. Each reference
// is resolved against the address reported by the fetch before it. The helpers share only the
// table being filled and the error string, so a failed step sets error and ends the whole read.
bool is_web(const std::string& address) {
    const std::string scheme = scheme_of(address);
    return scheme == "http" || scheme == "https";
}

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as no folder.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolute_path(const std::string& path) {
    // With a null buffer realpath allocates the result itself, hence free as the deleter. When it
    // fails, as for a path that does not exist, the path goes on as given.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// The local source as a file: a folder stands for its index.html, else its header.json.
std::optional<std::string> local_file(const std::string& source, std::string& error) {
    const std::string path = absolute_path(source);
    // Not checked for existence here: a missing file is left to the fetch that follows.
    if (!is_folder(path)) return path;
    // The order is the preference: with both files in the folder, index.html is taken.
    for (const char* name : {"index.html", "header.json"})
        if (is_file(path + "/" + name)) return path + "/" + name;
    error = "the folder " + path + " holds neither index.html nor header.json";
    return std::nullopt;
}

// ref resolved against base, by the kind of base.
std::optional<std::string> resolve(const std::string& base, const std::string& ref, std::string& error) {
    return is_web(base) ? resolve_web_address(base, ref, error) : resolve_local_address(base, ref, error);
}

// The last part of an address or path without its extension: the name of a
// table given as data alone.
std::string name_from_address(std::string address) {
    // The query goes first, since it may hold slashes and dots of its own. "t/insane.json?v=1.2"
    // becomes "t/insane.json", then "insane.json", then "insane".
    if (const size_t q = address.find_first_of("?#"); q != std::string::npos) address.erase(q);
    while (!address.empty() && address.back() == '/') address.pop_back();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole address is
    // the name.
    std::string name = address.substr(address.find_last_of('/') + 1);
    // A dot in first place is kept, or ".json" would leave an empty name.
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return clean_text(name, MAX_NAME_BYTES);
}

// error is touched only on failure, and the result comes back either way: the caller has to look
// at ok.
fetch_result fetch_named(const std::string& what, const std::string& address, const fetch_limits& limits,
                         std::string& error) {
    fetch_result got = fetch_any(address, limits);
    if (!got.ok) error = what + " " + address + ": " + got.error;
    return got;
}

// Reads every data file the header names, in order, their sizes together
// within the one limit (so a list of files is no way around it).
bool fetch_data(fetched_table& t, const std::string& base, const fetch_limits& limits, std::string& error) {
    // A copy, so the caller's limits stay whole while this one shrinks: with 10 MB allowed, a
    // first file of 4 MB leaves 6 MB for the second.
    fetch_limits left = limits;
    for (const std::string& ref : t.header.data_urls) {
        const std::optional<std::string> address = resolve(base, ref, error);
        if (!address) {
            error = "the header's data_url: " + error;
            return false;
        }
        const fetch_result got = fetch_named("the data", *address, left, error);
        if (!got.ok) return false;
        // Relies on the fetch giving no body larger than the max_bytes it was passed.
        left.max_bytes -= got.body.size();
        std::optional<std::vector<table_entry>> entries = parse_data(got.body, t.skips, error);
        if (!entries) {
            error = *address + ": " + error;
            return false;
        }
        // Appended in the order of data_urls, which becomes the table's order and later the stored
        // position.
        t.entries.insert(t.entries.end(), std::make_move_iterator(entries->begin()),
                         std::make_move_iterator(entries->end()));
    }
    return true;
}

// The table is changed only once the header has parsed. The body is kept as fetched, beside its
// parsed form.
bool read_header(fetched_table& t, const fetch_result& got, std::string& error) {
    std::optional<table_header> header = parse_header(got.body, error);
    if (!header) {
        error = got.address + ": " + error;
        return false;
    }
    t.header = std::move(*header);
    t.header_address = got.address;
    t.header_json = got.body;
    return true;
}

}  // namespace

std::optional<fetched_table> fetch_table(const std::string& source, const fetch_limits& limits, std::string& error) {
    fetched_table t;
    // Caught before the local branch, where something like "ftp:x" would be taken for a file name.
    if (has_scheme(source) && !is_web(source)) {
        error = "the source " + source + " is neither an http or https address nor a file";
        return std::nullopt;
    }
    std::string first = source;
    if (!is_web(source)) {
        const std::optional<std::string> file = local_file(source, error);
        if (!file) return std::nullopt;
        first = *file;
        // Keeps the folder, not the file found in it: for a folder /t holding only header.json,
        // first is /t/header.json and the source /t.
        t.source = absolute_path(source);
    } else {
        t.source = source;
    }
    const fetch_result page = fetch_any(first, limits);
    if (!page.ok) {
        error = first == source ? page.error : first + ": " + page.error;  // the source is named by the caller
        return std::nullopt;
    }
    switch (json_kind_of(page.body)) {
    case JSON_HEADER:
        // read_header has to come first, as fetch_data takes its list from t.header.
        if (!read_header(t, page, error) || !fetch_data(t, page.address, limits, error)) return std::nullopt;
        break;
    case JSON_DATA: {
        // There is no header to read, so a minimal one is made up from the address; header_address
        // and header_json stay empty.
        t.header.name = name_from_address(page.address);
        t.header.data_urls = {page.address};
        std::optional<std::vector<table_entry>> entries = parse_data(page.body, t.skips, error);
        if (!entries) {
            error = page.address + ": " + error;
            return std::nullopt;
        }
        t.entries = std::move(*entries);
        break;
    }
    case JSON_NOT: {
        const std::optional<std::string> meta = find_bmstable_meta(page.body);
        if (!meta) {
            error = page.address + " has no <meta name=\"bmstable\"> naming a header";
            return std::nullopt;
        }
        const std::optional<std::string> address = resolve(page.address, *meta, error);
        if (!address) {
            error = "the page's bmstable header: " + error;
            return std::nullopt;
        }
        const fetch_result header = fetch_named("the header", *address, limits, error);
        // The data is resolved against the header's address, not the page's, so a header in
        // another folder finds the files beside itself.
        if (!header.ok || !read_header(t, header, error) || !fetch_data(t, header.address, limits, error))
            return std::nullopt;
        break;
    }
    }
    // The store looks tables up by name, so an empty one is refused whichever case produced it.
    if (t.header.name.empty()) {
        error = "the table has no name";
        return std::nullopt;
    }
    // Runs once all data files are joined, so a repeat across two files is seen too, and before
    // the levels are worked out from the entries that remain.
    drop_repeated_entries(t.entries, t.skips);
    if (t.entries.empty()) {
        const std::string skipped = describe_skips(t.skips);
        error = "the table " + t.header.name + " lists no charts" + (skipped.empty() ? "" : " (" + skipped + ")");
        return std::nullopt;
    }
    t.levels = ordered_levels(t.header.level_order, t.entries);
    return t;
}

std::string describe_skips(const entry_skips& s) {
    if (s.total() == 0) return "";
    std::string text = std::to_string(s.total()) + " skipped:";
    const auto part = [&](int n, const char* what) {
        if (n == 0) return;
        // Only before the first part does the text end in a colon, so the commas fall between
        // parts.
        if (text.back() != ':') text += ",";
        text += " " + std::to_string(n) + " " + what;
    };
    part(s.no_hash, "without a hash");
    part(s.bad_hash, "with a malformed hash");
    part(s.no_level, "without a level");
    part(s.not_object, "not an object");
    part(s.repeated, "listed twice in a level");
    return text;
}

}  // namespace tables
