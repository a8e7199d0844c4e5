// Reading a difficulty table: the meta tag of its page, its header and data
// through simdjson's DOM parser, addresses through libcurl's URL parser, and
// the natural order of levels. Pure: takes text, returns data.
#include "tables/table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_set>

#include <curl/curl.h>
#include <simdjson.h>

namespace tables {

namespace {

////////////////////////////////////////////////////////////////////////////////
// Bytes and characters

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, so bytes outside ASCII must match exactly and the locale plays no part. The
// size test comes first because the loop indexes both texts.
bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// HTML's own white space, tested without the locale. The JSON and address code below uses the same
// set.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Zero, the surrogates and anything above 0x10ffff add nothing, so a numeric reference cannot put
// a NUL or broken UTF-8 into the text. For example 0x3042 becomes the three bytes e3 81 82.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 for a
// byte that starts no valid sequence.
size_t utf8_at(std::string_view text, size_t i, uint32_t& cp) {
    // Reads relative to i without a bounds check. The caller must pass an i inside the text, and
    // the later bytes are read only after the length test below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = b(0);
    // The leading bits give the length: 110 means 2 bytes, 1110 means 3 and 11110 means 4. A
    // continuation byte, or one from 0xf8 up, matches none of these and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    // Keeps the payload bits of the first byte: the mask is 0x1f for two bytes, 0x0f for three and
    // 0x07 for four. Each following byte then adds six bits.
    cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3f);
    }
    return n;
}

// Characters that move or hide text rather than show it: C0 and C1
// controls, and the marks that turn the direction of what follows.
bool is_control(uint32_t cp) {
    // Tab, line feed and carriage return count as controls here too; clean_text turns those three
    // into spaces and drops the others.
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff;
}

////////////////////////////////////////////////////////////////////////////////
// HTML

// The character references a meta tag's content may hold.
std::string decode_references(std::string_view text) {
    struct named { std::string_view name; char c; };
    constexpr std::array<named, 5> NAMED = {{{"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A reference is short: looking only a few bytes ahead keeps a text
        // of many '&' and no ';' linear.
        const size_t near = text[i] == '&' ? text.substr(i, 12).find(';') : std::string_view::npos;
        // near is counted from the '&' and semi from the start of the text. The ';' must lie
        // within the 11 bytes after the '&', else the '&' is copied as an ordinary character.
        const size_t semi = near == std::string_view::npos ? near : i + near;
        if (semi == std::string_view::npos) {
            out += text[i];
            continue;
        }
        const std::string_view ref = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            // For "&#x41;" ref is "#x41" and digits is "41", read in base 16 as the letter A.
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The number must use up all the digits, so "&#12a;" stays as written, and so does one
            // too large for 32 bits. A number that reads well but is no usable character is
            // removed, because append_utf8 adds nothing for it.
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                append_utf8(out, cp);
                done = true;
            }
        } else {
            // Names match in either case, so "&AMP;" works as well. An unknown name leaves done
            // false and the text as it was.
            for (const named& n : NAMED)
                if (equal_folded(ref, n.name)) out += n.c, done = true;
        }
        // The loop's own step then passes the ';'. What was decoded is not looked at again, so
        // "&amp;lt;" gives "&lt;" and not "<".
        if (done) i = semi;
        else out += text[i];
    }
    return out;
}

// Both are views into the page's text, which must outlive them. Values are kept raw, with their
// references not yet decoded.
struct attribute {
    std::string_view name, value;
};

// The attributes of the tag whose name ends at text[i], up to its '>'; i is
// left after the tag.
std::vector<attribute> tag_attributes(std::string_view text, size_t& i) {
    std::vector<attribute> attributes;
    while (i < text.size() && text[i] != '>') {
        if (is_blank(text[i]) || text[i] == '/') {
            ++i;
            continue;
        }
        const size_t name_start = i;
        while (i < text.size() && !is_blank(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/') ++i;
        attribute a{text.substr(name_start, i - name_start), {}};
        while (i < text.size() && is_blank(text[i])) ++i;
        // Blanks are allowed on both sides of the '='. An attribute without one keeps an empty
        // value.
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && is_blank(text[i])) ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const size_t end = text.find(quote, i);
                // A quoted value may hold '>' and blanks. If the closing quote is missing, the
                // value takes the rest of the text and i stops at its end.
                const size_t stop = end == std::string_view::npos ? text.size() : end;
                a.value = text.substr(i, stop - i);
                i = stop == text.size() ? stop : stop + 1;
            } else {
                // Without quotes the value ends at a blank or '>', but a '/' belongs to it, so
                // content=tables/header.json stays whole.
                const size_t value_start = i;
                while (i < text.size() && !is_blank(text[i]) && text[i] != '>') ++i;
                a.value = text.substr(value_start, i - value_start);
            }
        }
        // A stray '=' yields an empty name. Its value has been stepped over by now, so the loop
        // still moves on and only the nameless attribute is dropped.
        if (!a.name.empty()) attributes.push_back(a);
    }
    return attributes;
}

////////////////////////////////////////////////////////////////////////////////
// JSON

using simdjson::dom::element;
using simdjson::dom::element_type;

// A number as the text of a level: whole numbers without a point.
std::string number_text(const element& e) {
    // Integers are printed directly and not through a double, which could not hold the largest
    // ones exactly.
    if (e.type() == element_type::INT64) return std::to_string(int64_t(e.get_int64()));
    if (e.type() == element_type::UINT64) return std::to_string(uint64_t(e.get_uint64()));
    const double d = e.get_double();
    // A level written 12.0 becomes "12", the same text as a plain 12, so both fall in one level.
    // The bound of 1e15 keeps the cast in range and the value exact.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
    // to_chars writes the shortest text that reads back as the same number, with a point whatever
    // the locale: 12.5 gives "12.5".
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    return ec == std::errc() ? std::string(buffer.data(), end) : std::string();
}

bool is_number(const element& e) {
    const element_type t = e.type();
    return t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE;
}

// A string or number field as text: nothing when it is absent or of another type.
std::optional<std::string> text_or_number(const element& e) {
    // The text is returned as it stands; callers run it through clean_text themselves.
    if (e.type() == element_type::STRING) return std::string(std::string_view(e.get_string()));
    if (is_number(e)) return number_text(e);
    return std::nullopt;
}

// A field of an object; null when absent.
std::optional<element> field(const simdjson::dom::object& o, std::string_view key) {
    // A missing key and a JSON null give the same result, so callers have one absent case to
    // handle.
    element e;
    if (o.at_key(key).get(e) != simdjson::SUCCESS) return std::nullopt;
    if (e.type() == element_type::NULL_VALUE) return std::nullopt;
    return e;
}

// An optional string field: "" when absent, nothing when of another type.
std::optional<std::string> optional_string(const simdjson::dom::object& o, std::string_view key, size_t max_bytes) {
    const std::optional<element> e = field(o, key);
    // Absent and wrong type are kept apart for the callers: parse_header refuses a tag or mode of
    // another type, while entry_of turns both cases into an empty text.
    if (!e) return std::string();
    if (e->type() != element_type::STRING) return std::nullopt;
    return clean_text(std::string_view(e->get_string()), max_bytes);
}

// A hash field: lower-case hex of the right length, "" when absent or not so.
std::string hash_field(const simdjson::dom::object& o, std::string_view key, size_t digits, bool& malformed) {
    const std::optional<element> e = field(o, key);
    if (!e) return "";
    std::string_view text;
    // A value that is no string leaves text empty. It then passes over the test for an empty
    // string and fails the length test, so it counts as malformed.
    if (e->type() == element_type::STRING) text = e->get_string();
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty() && e->type() == element_type::STRING) return "";  // "sha256": "" means none
    if (text.size() != digits || !std::all_of(text.begin(), text.end(), is_hex)) {
        // The flag is only set here and not cleared, so one flag can gather the result of several
        // hash fields.
        malformed = true;
        return "";
    }
    // Lower case gives one spelling per hash, so "AB..." and "ab..." compare equal when repeats
    // are dropped.
    std::string hash(text);
    for (char& c : hash) c = lower(c);
    return hash;
}

// An element points into the parser's own memory, so the parser has to live as long as anything
// read from root. Keeping them in one object on the heap ties their lifetimes together.
struct parsed_json {
    simdjson::dom::parser parser;
    simdjson::padded_string padded;
    element root;
};

// The document parsed, or nothing with simdjson's reason.
std::unique_ptr<parsed_json> parse_json(std::string_view text, std::string& error) {
    auto doc = std::make_unique<parsed_json>();
    // A byte order mark is no JSON, but tables saved on Windows have one.
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    // simdjson reads a little past the end of its input, so the text is copied into a buffer with
    // spare room.
    doc->padded = simdjson::padded_string(text);
    const auto code = doc->parser.parse(doc->padded).get(doc->root);
    if (code != simdjson::SUCCESS) {
        // Worded to follow "the header is " or "the data is ", which the callers put in front.
        error = std::string("malformed JSON (") + simdjson::error_message(code) + ")";
        return nullptr;
    }
    return doc;
}

// An entry that is refused adds to exactly one counter, the first reason met: not an object, then
// the hashes, then the level.
std::optional<table_entry> entry_of(const element& e, entry_skips& skips) {
    simdjson::dom::object o;
    if (e.get(o) != simdjson::SUCCESS) {
        ++skips.not_object;
        return std::nullopt;
    }
    table_entry entry;
    bool malformed = false;
    entry.md5 = hash_field(o, "md5", 32, malformed);
    entry.sha256 = hash_field(o, "sha256", 64, malformed);
    // One good hash is enough. An entry with a valid sha256 and a broken md5 is kept with its md5
    // empty.
    if (entry.md5.empty() && entry.sha256.empty()) {
        // The conditional picks the counter itself, so the increment changes that field of skips.
        ++(malformed ? skips.bad_hash : skips.no_hash);
        return std::nullopt;
    }
    const std::optional<element> level = field(o, "level");
    const std::optional<std::string> level_text = level ? text_or_number(*level) : std::nullopt;
    // Tested after cleaning, because a level of blanks or control characters alone would leave no
    // name to show. A numeric 0 passes as "0".
    if (!level_text || clean_text(*level_text, MAX_NAME_BYTES).empty()) {
        ++skips.no_level;
        return std::nullopt;
    }
    entry.level = clean_text(*level_text, MAX_NAME_BYTES);
    // Texts of another type are shown as nothing rather than losing the chart.
    entry.title = optional_string(o, "title", MAX_TEXT_BYTES).value_or("");
    entry.artist = optional_string(o, "artist", MAX_TEXT_BYTES).value_or("");
    // The addresses are cleaned and cut to length here, but not resolved or tested for their
    // scheme.
    entry.url = optional_string(o, "url", MAX_ADDRESS_BYTES).value_or("");
    entry.url_diff = optional_string(o, "url_diff", MAX_ADDRESS_BYTES).value_or("");
    entry.comment = optional_string(o, "comment", MAX_TEXT_BYTES).value_or("");
    return entry;
}

}  // namespace

////////////////////////////////////////////////////////////////////////////////
// The web page

std::optional<std::string> find_bmstable_meta(std::string_view html) {
    for (size_t i = 0; (i = html.find('<', i)) != std::string_view::npos;) {
        ++i;
        // The name must follow the '<' directly, so a closing tag does not match. A page that ends
        // right after the name is passed over too, since the next line reads the byte behind it.
        if (!equal_folded(html.substr(i, 4), "meta") || i + 4 >= html.size()) continue;
        const char after = html[i + 4];
        // Keeps a longer name that begins the same way, such as "metadata", from being taken for a
        // meta tag.
        if (!is_blank(after) && after != '/' && after != '>') continue;
        i += 4;
        // Moves i past the attributes, so the search for the next '<' does not stop at one inside
        // a quoted value.
        const std::vector<attribute> attributes = tag_attributes(html, i);
        // Name and content may come in either order, so both are gathered before deciding. Of two
        // content attributes the first one counts.
        std::optional<std::string_view> content;
        bool is_table = false;
        for (const attribute& a : attributes) {
            if (equal_folded(a.name, "name") && equal_folded(decode_references(a.value), "bmstable")) is_table = true;
            if (equal_folded(a.name, "content") && !content) content = a.value;
        }
        // A tag that lacks either part is passed over and the search goes on, so the first
        // complete one in the page wins.
        if (is_table && content) return decode_references(*content);
    }
    return std::nullopt;
}

////////////////////////////////////////////////////////////////////////////////
// Addresses

bool has_scheme(std::string_view address) { return !scheme_of(address).empty(); }

// Goes by form alone: a letter, then letters, digits, '+', '-' or '.', up to a colon. "HTTPS:"
// gives "https", "a/b:c" gives nothing because the '/' comes before the colon, and
// "localhost:8080" gives "localhost". Leading blanks are skipped.
std::string scheme_of(std::string_view address) {
    size_t i = 0;
    while (i < address.size() && is_blank(address[i])) ++i;
    const size_t start = i;
    if (i >= address.size() || !((lower(address[i]) >= 'a' && lower(address[i]) <= 'z'))) return "";
    // The cast matters, as isalnum is undefined for a negative char, which a UTF-8 byte can be.
    while (i < address.size() && (std::isalnum(static_cast<unsigned char>(address[i])) || address[i] == '+' ||
                                  address[i] == '-' || address[i] == '.'))
        ++i;
    if (i >= address.size() || address[i] != ':') return "";
    std::string scheme(address.substr(start, i - start));
    for (char& c : scheme) c = lower(c);
    return scheme;
}

namespace {
struct url_free {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings handed out by libcurl must go back through curl_free, not delete.
struct curl_text_free {
    void operator()(char* p) const { curl_free(p); }
};
using curl_text = std::unique_ptr<char, curl_text_free>;

// Compares exact text, so it expects the lower case that scheme_of returns.
bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
}  // namespace

std::optional<std::string> resolve_web_address(const std::string& base, const std::string& ref, std::string& error) {
    std::string trimmed = clean_text(ref, MAX_ADDRESS_BYTES);
    if (trimmed.empty()) {
        error = "an empty address";
        return std::nullopt;
    }
    const std::string scheme = scheme_of(trimmed);
    // A reference that names another scheme is refused before libcurl sees it; one without a
    // scheme goes on to be resolved.
    if (!scheme.empty() && !is_web_scheme(scheme)) {
        error = "the address " + trimmed + " is not http or https";
        return std::nullopt;
    }
    std::unique_ptr<CURLU, url_free> url(curl_url());
    // The order matters: once the handle holds the base, setting a second address resolves it
    // against the first. With a base ending in "/t/index.html", "header.json" becomes an address
    // ending in "/t/header.json". CURLU_URLENCODE lets the reference hold spaces and characters
    // outside ASCII.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
        error = "the address " + trimmed + " cannot be read";
        return std::nullopt;
    }
    // Both start as null and stay so when a get fails, which is why the null test below can stand
    // in for the return codes.
    char* raw_scheme = nullptr;
    char* raw_url = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0);
    curl_url_get(url.get(), CURLUPART_URL, &raw_url, 0);
    // Taken over before the test, so that both strings are freed on the error path as well.
    curl_text got_scheme(raw_scheme), got_url(raw_url);
    // Tested again on the result, because a reference without a scheme takes the base's. The ':'
    // is added since scheme_of finds a scheme only before one.
    if (!got_scheme || !got_url || !is_web_scheme(scheme_of(std::string(got_scheme.get()) + ":"))) {
        error = "the address " + trimmed + " is not http or https";
        return std::nullopt;
    }
    return std::string(got_url.get());
}

std::optional<std::string> resolve_local_address(const std::string& base_path, const std::string& ref,
                                                 std::string& error) {
    std::string trimmed = clean_text(ref, MAX_ADDRESS_BYTES);
    const std::string scheme = scheme_of(trimmed);
    // A local table may name data on the web. The address is complete, so it serves as its own
    // base, which a file path could not do.
    if (is_web_scheme(scheme)) return resolve_web_address(trimmed, trimmed, error);
    if (!scheme.empty()) {
        error = "the address " + trimmed + " is not http or https";
        return std::nullopt;
    }
    // A fragment is no part of a file's name, so it goes before the path is checked.
    if (const size_t hash = trimmed.find('#'); hash != std::string::npos) trimmed.erase(hash);
    // Only a plain relative path is accepted: a leading '/', a query or a backslash is refused, as
    // is a reference that was nothing but a fragment.
    if (trimmed.empty() || trimmed[0] == '/' || trimmed.find('?') != std::string::npos ||
        trimmed.find('\\') != std::string::npos) {
        error = "the address " + ref + " names no file beside the table";
        return std::nullopt;
    }
    std::string path;
    size_t start = 0;
    // The comparison is <= so that the part after the last '/' is handled too, even when it is
    // empty. With no slash left, start ends one past the size and the loop stops.
    while (start <= trimmed.size()) {
        size_t slash = trimmed.find('/', start);
        if (slash == std::string::npos) slash = trimmed.size();
        const std::string_view part(trimmed.data() + start, slash - start);
        // Refused wherever it stands, so "a/../b.json" fails too, although it would end up inside
        // the folder.
        if (part == "..") {
            error = "the address " + ref + " leaves the table's folder";
            return std::nullopt;
        }
        // Empty and "." parts fall away: "./a//b.json" becomes "a/b.json".
        if (!part.empty() && part != ".") path += (path.empty() ? "" : "/") + std::string(part);
        start = slash + 1;
    }
    // Reached with a reference such as "./", whose parts have all fallen away.
    if (path.empty()) {
        error = "the address " + ref + " names no file beside the table";
        return std::nullopt;
    }
    // Replaces the file name of the base: "tables/index.html" with "data.json" gives
    // "tables/data.json". A base without a slash leaves the path relative to the working
    // directory.
    const size_t slash = base_path.find_last_of('/');
    return slash == std::string::npos ? path : base_path.substr(0, slash + 1) + path;
}

////////////////////////////////////////////////////////////////////////////////
// JSON

json_kind json_kind_of(std::string_view text) {
    // The same mark that parse_json skips; left in place, it would be taken for the first
    // character and the text for no JSON.
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    for (char c : text) {
        if (is_blank(c)) continue;
        // Decides by the first character that is not blank and parses nothing, so malformed JSON
        // can still be given a kind here and fail later.
        return c == '{' ? JSON_HEADER : c == '[' ? JSON_DATA : JSON_NOT;
    }
    return JSON_NOT;
}

std::optional<table_header> parse_header(std::string_view json, std::string& error) {
    // doc has to stay alive for the whole function, since each element below points into it.
    const std::unique_ptr<parsed_json> doc = parse_json(json, error);
    if (!doc) {
        error = "the header is " + error;
        return std::nullopt;
    }
    simdjson::dom::object o;
    if (doc->root.get(o) != simdjson::SUCCESS) {
        error = "the header is not a JSON object";
        return std::nullopt;
    }
    table_header h;
    const std::optional<element> name = field(o, "name");
    if (!name || name->type() != element_type::STRING) {
        error = name ? "the header's name is not a string" : "the header has no name";
        return std::nullopt;
    }
    // Emptiness is tested after cleaning, so a name of blanks or control characters is refused
    // too.
    h.name = clean_text(std::string_view(name->get_string()), MAX_NAME_BYTES);
    if (h.name.empty()) {
        error = "the header's name is empty";
        return std::nullopt;
    }
    // The symbol may be absent, which leaves it at its default, and may be a number; any other
    // type fails the whole header.
    const std::optional<element> symbol = field(o, "symbol");
    if (symbol) {
        const std::optional<std::string> text = text_or_number(*symbol);
        if (!text) {
            error = "the header's symbol is not a string";
            return std::nullopt;
        }
        h.symbol = clean_text(*text, MAX_NAME_BYTES);
    }
    const std::optional<element> data_url = field(o, "data_url");
    if (!data_url) {
        error = "the header has no data_url";
        return std::nullopt;
    }
    // A single string and a list of strings both end up in data_urls, so later code handles one
    // form. The texts are kept raw here; the resolving functions clean them.
    if (data_url->type() == element_type::STRING) {
        h.data_urls.emplace_back(std::string_view(data_url->get_string()));
    } else if (data_url->type() == element_type::ARRAY) {
        for (const element e : data_url->get_array()) {
            if (e.type() != element_type::STRING) {
                error = "the header's data_url list holds something other than a string";
                return std::nullopt;
            }
            h.data_urls.emplace_back(std::string_view(e.get_string()));
        }
    } else {
        error = "the header's data_url is neither a string nor a list of strings";
        return std::nullopt;
    }
    if (h.data_urls.empty()) {
        error = "the header's data_url list is empty";
        return std::nullopt;
    }
    if (h.data_urls.size() > MAX_DATA_URLS) {
        error = "the header lists more than " + std::to_string(MAX_DATA_URLS) + " data addresses";
        return std::nullopt;
    }
    // An overlong address is refused rather than cut: clean_text would shorten it to the same
    // limit when it is resolved, and the shortened one could name something else.
    for (const std::string& u : h.data_urls)
        if (u.size() > MAX_ADDRESS_BYTES) {
            error = "a data address of the header is longer than " + std::to_string(MAX_ADDRESS_BYTES) + " bytes";
            return std::nullopt;
        }
    const std::optional<std::string> tag = optional_string(o, "tag", MAX_NAME_BYTES);
    const std::optional<std::string> mode = optional_string(o, "mode", MAX_NAME_BYTES);
    if (!tag || !mode) {
        error = !tag ? "the header's tag is not a string" : "the header's mode is not a string";
        return std::nullopt;
    }
    h.tag = *tag;
    h.mode = *mode;
    if (const std::optional<element> order = field(o, "level_order")) {
        if (order->type() != element_type::ARRAY) {
            error = "the header's level_order is not a list";
            return std::nullopt;
        }
        for (const element e : order->get_array()) {
            const std::optional<std::string> text = text_or_number(e);
            if (!text) {
                error = "the header's level_order holds something other than a string or a number";
                return std::nullopt;
            }
            // Cleaned with the same limit as an entry's level, because ordered_levels matches the
            // two by exact text. A 12 in the list therefore matches a level given as "12".
            h.level_order.push_back(clean_text(*text, MAX_NAME_BYTES));
        }
    }
    if (const std::optional<element> course = field(o, "course")) {
        if (course->type() != element_type::ARRAY && course->type() != element_type::OBJECT) {
            error = "the header's course is not a list";
            return std::nullopt;
        }
        // Kept as compact JSON text and not as an element, which would point into a document that
        // is freed on return.
        h.course_json = simdjson::minify(*course);
    }
    return h;
}

std::optional<std::vector<table_entry>> parse_data(std::string_view json, entry_skips& skips, std::string& error) {
    const std::unique_ptr<parsed_json> doc = parse_json(json, error);
    if (!doc) {
        error = "the data is " + error;
        return std::nullopt;
    }
    simdjson::dom::array a;
    if (doc->root.get(a) != simdjson::SUCCESS) {
        error = "the data is not a JSON list";
        return std::nullopt;
    }
    std::vector<table_entry> entries;
    entries.reserve(a.size());
    // A bad entry costs only itself: entry_of counts it in skips and the rest go on in their
    // order. Repeats are still present afterwards and are left to drop_repeated_entries.
    for (const element e : a)
        if (std::optional<table_entry> entry = entry_of(e, skips)) entries.push_back(std::move(*entry));
    return entries;
}

void drop_repeated_entries(std::vector<table_entry>& entries, entry_skips& skips) {
    std::unordered_set<std::string> seen;
    seen.reserve(entries.size());
    // Remembers what it has seen, so it depends on visiting the entries from first to last, once
    // each; the first of several equal ones is kept.
    const auto repeated = [&](const table_entry& e) {
        // A chart is the same when either hash it gives is the same.
        const std::string by_sha = e.sha256.empty() ? "" : e.level + '\n' + e.sha256;
        // The level is part of the key, so one chart listed at two levels is no repeat. The
        // separators differ to keep the two kinds of hash apart, and neither can occur in a level,
        // since clean_text turns both into spaces.
        const std::string by_md5 = e.md5.empty() ? "" : e.level + '\r' + e.md5;
        const bool again = (!by_sha.empty() && seen.count(by_sha)) || (!by_md5.empty() && seen.count(by_md5));
        // A repeat's hashes are remembered as well. If A has md5 x, B has md5 x and sha256 y, and
        // C has only sha256 y, then B goes because of A, and C because of B.
        if (!by_sha.empty()) seen.insert(by_sha);
        if (!by_md5.empty()) seen.insert(by_md5);
        return again;
    };
    const size_t before = entries.size();
    std::erase_if(entries, repeated);
    skips.repeated += static_cast<int>(before - entries.size());
}

////////////////////////////////////////////////////////////////////////////////
// Texts and levels

std::string clean_text(std::string_view text, size_t max_bytes) {
    std::string out;
    out.reserve(std::min(text.size(), max_bytes));
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_at(text, i, cp);
        if (n == 0) {
            // Moves on by a single byte, so reading picks up again at the next valid character.
            ++i;  // not UTF-8: dropped
            continue;
        }
        if (is_control(cp)) {
            // These keep the words on either side apart. They are added without a length test, but
            // the result still fits: the last character that is not a space passed the test, and
            // spaces after it are trimmed.
            if (cp == '\t' || cp == '\n' || cp == '\r') out += ' ';
        } else {
            // Stops before a character that does not fit whole, so no sequence is cut in two: with
            // a limit of 4, two characters of 3 bytes each give only the first.
            if (out.size() + n > max_bytes) break;
            out.append(text.substr(i, n));
        }
        i += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Leading spaces are removed last, so they have counted towards the limit. Runs of spaces
    // inside the text are kept.
    const size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first);
}

bool natural_less(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            // Compare by value: leading zeros aside, the longer run is the larger.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Digits are compared as text and not converted, so a run of any length cannot
            // overflow: "9" comes before "10" because one digit is fewer than two. The last digit
            // is kept even when it is 0, so "000" compares as "0".
            const std::string_view da = a.substr(is, ie - is), db = b.substr(js, je - js);
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            // The runs are equal in value but may differ in length, as "007" and "7" do, so each
            // side moves on by its own.
            i = ie, j = je;
            continue;
        }
        // Compared as unsigned bytes, so that characters outside ASCII come after the ASCII ones
        // on every platform.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    // At least one text is used up here, so the one with nothing left comes first: "12" before
    // "12+".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Gives false for equal texts, as std::sort requires of its comparison.
    return a < b;  // "02" and "2": any fixed order
}

std::vector<std::string> ordered_levels(const std::vector<std::string>& level_order,
                                        const std::vector<table_entry>& entries) {
    std::set<std::string> present;
    // Gathers each level in use once, so a level listed in the header without charts is left out
    // of the result.
    for (const table_entry& e : entries) present.insert(e.level);
    std::vector<std::string> levels;
    std::set<std::string> placed;
    // The header's order comes first. insert reports false for a level already placed, so one
    // listed twice appears once.
    for (const std::string& level : level_order)
        if (present.count(level) && placed.insert(level).second) levels.push_back(level);
    std::vector<std::string> rest;
    for (const std::string& level : present)
        if (!placed.count(level)) rest.push_back(level);
    // The set yields byte order, which puts "10" before "9", hence the new sort. With a
    // level_order of 2, 1 and entries at 1, 2, 9 and 10, the result is 2, 1, 9, 10.
    std::sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    levels.insert(levels.end(), rest.begin(), rest.end());
    return levels;
}

}  // namespace tables
