// libFuzzer target for difficulty tables: any bytes as a page (the meta tag),
// a header and data (simdjson's DOM parser and the checks on every field),
// then the levels ordered and the addresses resolved against a web and a
// local base. Nothing is fetched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto meta = tables::find_bmstable_meta(text)) {
        tables::resolve_web_address("http://127.0.0.1/t/index.html", *meta, error);
        tables::resolve_local_address("/t/index.html", *meta, error);
    }
    std::vector<std::string> order;
    if (const auto header = tables::parse_header(text, error)) {
        if (header->name.empty() || header->data_urls.empty()) __builtin_trap();
        order = header->level_order;
        for (const std::string& url : header->data_urls) tables::resolve_web_address("https://h/a/b", url, error);
    }
    tables::entry_skips skips;
    if (auto entries = tables::parse_data(text, skips, error)) {
        tables::drop_repeated_entries(*entries, skips);
        for (const tables::table_entry& e : *entries)
            if (e.level.empty() || (e.md5.empty() && e.sha256.empty()) || e.level.size() > tables::MAX_NAME_BYTES)
                __builtin_trap();
        tables::ordered_levels(order, *entries);
    }
    return 0;
}
