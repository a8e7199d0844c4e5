// Difficulty tables: the community lists that give charts (by MD5 or SHA-256)
// a level. What a table is once read, and the pure steps that read it: the
// bmstable meta tag of a web page, the header and data JSON, addresses
// resolved against the page's and the header's, and the order of levels.
// No network and no files here; owns no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

// Longest texts kept from a table, in bytes (cut at a character's boundary).
inline constexpr size_t MAX_NAME_BYTES = 120;     // name, symbol, tag, mode, level
inline constexpr size_t MAX_TEXT_BYTES = 400;     // title, artist, comment
inline constexpr size_t MAX_ADDRESS_BYTES = 2048; // data_url, url, url_diff
// Most data addresses a header may list.
inline constexpr size_t MAX_DATA_URLS = 64;

// A table's header, as its JSON says it.
struct table_header {
    std::string name;
    std::string symbol;                  // "★", "sl"; may be empty
    std::vector<std::string> data_urls;  // as written, one or more
    std::string tag;
    std::vector<std::string> level_order;  // numbers kept as their text
    std::string mode;
    std::string course_json;             // the `course` value as minified JSON ("" when absent)
};

// One chart the table lists.
struct table_entry {
    std::string level;
    std::string md5;      // 32 lower-case hex digits, or ""
    std::string sha256;   // 64 lower-case hex digits, or ""
    std::string title;
    std::string artist;
    std::string url;      // shown as text, never opened
    std::string url_diff; // shown as text, never opened
    std::string comment;
};

// Entries of the data that were not kept, by reason.
struct entry_skips {
    int not_object = 0;   // not a JSON object
    int no_hash = 0;      // neither md5 nor sha256
    int bad_hash = 0;     // a hash of the wrong length or not hex, and no good one beside it
    int no_level = 0;     // no level, or one that is not a string or a number
    int repeated = 0;     // the same chart listed again in the same level
    int total() const { return not_object + no_hash + bad_hash + no_level + repeated; }
};

////////////////////////////////////////////////////////////////////////////////
// The web page

// The content of the page's <meta name="bmstable" content="..."> (names and
// attributes of any case, in any order, quoted with " or ' or not at all),
// with its character references decoded; nothing when there is none.
std::optional<std::string> find_bmstable_meta(std::string_view html);

////////////////////////////////////////////////////////////////////////////////
// Addresses

// Whether text begins with a scheme ("http:", "file:", "C:"...).
bool has_scheme(std::string_view address);

// The scheme in lower case ("" when none).
std::string scheme_of(std::string_view address);

// ref resolved against base, where base is an http or https address; nothing
// (with error) when the result is not an http or https address.
std::optional<std::string> resolve_web_address(const std::string& base, const std::string& ref, std::string& error);

// ref resolved against a local file's path: a relative ref names a file under
// the base's folder (no "..", no absolute path, no query); an http or https
// ref is kept as it is. Nothing (with error) for anything else.
std::optional<std::string> resolve_local_address(const std::string& base_path, const std::string& ref,
                                                 std::string& error);

////////////////////////////////////////////////////////////////////////////////
// JSON

// What a JSON document is at its top: a header (an object), data (an array),
// or neither.
enum json_kind { JSON_NOT = 0, JSON_HEADER, JSON_DATA };
json_kind json_kind_of(std::string_view text);

// The header; nothing (with error) for malformed JSON or wrong types.
std::optional<table_header> parse_header(std::string_view json, std::string& error);

// The entries, in order, with what was skipped; nothing (with error) when the
// JSON is malformed or is not an array.
std::optional<std::vector<table_entry>> parse_data(std::string_view json, entry_skips& skips, std::string& error);

// Entries repeated inside one level (the same chart again) removed, counted.
void drop_repeated_entries(std::vector<table_entry>& entries, entry_skips& skips);

////////////////////////////////////////////////////////////////////////////////
// Texts and levels

// text without control characters, cut to at most max_bytes at a character's
// boundary, blanks trimmed at both ends. text is UTF-8 (JSON is).
std::string clean_text(std::string_view text, size_t max_bytes);

// Natural order: runs of digits compare by their value, so "2" < "10" and
// "sl2" < "sl10"; otherwise bytewise.
bool natural_less(std::string_view a, std::string_view b);

// The table's levels in order: those of level_order that have entries, in its
// order, then the others in natural order.
std::vector<std::string> ordered_levels(const std::vector<std::string>& level_order,
                                        const std::vector<table_entry>& entries);

}  // namespace tables
