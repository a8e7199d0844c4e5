// Difficulty tables: the meta tag in its spellings, addresses resolved and
// refused, header and data of every shape, natural level order, matching by
// SHA-256 then MD5 with the lamp summaries, fetching under its limits from a
// server of the test's own, and tables.db kept whole through failures.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "library/sqlite.h"
#include "tables/fetch.h"
#include "tables/source.h"
#include "tables/standing.h"
#include "tables/store.h"
#include "tables/table.h"
#include "table_server.h"
#include "scratch_dir.h"

using namespace tables;

namespace {

// Builds an entry with just the fields that matching and level order look at. The MD5 comes before
// the SHA-256 in the arguments, although matching tries them the other way round.
table_entry entry(const std::string& level, const std::string& md5, const std::string& sha256 = "") {
    table_entry e;
    e.level = level;
    e.md5 = md5;
    e.sha256 = sha256;
    return e;
}

////////////////////////////////////////////////////////////////////////////////
// The page and addresses

TEST(TableFormat, MetaTagIsFoundInEverySpelling) {
    struct row { const char* what; const char* html; const char* content; };
    const row rows[] = {
        {"double quotes", R"(<meta name="bmstable" content="header.json">)", "header.json"},
        {"content first, single quotes", R"(<meta content='h.json' name='bmstable' />)", "h.json"},
        {"upper case, unquoted", R"(<HEAD><META NAME=BMSTable CONTENT=./x/h.json></HEAD>)", "./x/h.json"},
        {"blanks and line feeds", "<meta\n  name = \"bmstable\"\n  content = \"a b.json\">", "a b.json"},
        {"references decoded", R"(<meta name="bmstable" content="h.json?a=1&amp;b=2">)", "h.json?a=1&b=2"},
        {"other metas first", R"(<meta charset="utf-8"><meta name="viewport" content="x"><meta name="bmstable" content="y">)", "y"},
        {"a tag that only starts with meta", R"(<metadata name="bmstable" content="no"><meta name="bmstable" content="yes">)", "yes"},
        {"cut short", R"(<meta name="bmstable" content="h.json)", "h.json"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // value_or makes a tag that was not found show up as "(none)" in the failure message
        // instead of reading an empty optional.
        EXPECT_EQ(find_bmstable_meta(r.html).value_or("(none)"), r.content);
    }
    // Nothing is found when the name is another one, when the tag has no content, or when the page
    // is empty.
    EXPECT_FALSE(find_bmstable_meta("<html><meta name=\"description\" content=\"x\"></html>"));
    EXPECT_FALSE(find_bmstable_meta("<meta name=\"bmstable\">"));
    EXPECT_FALSE(find_bmstable_meta(""));
    // Pages made to make a scan slow: tags never closed, references never ended.
    std::string open_tags;
    // 200000 copies of 28 bytes make 5.6 MB without a single ">". A scan that looked for the end
    // again from each "<meta" would take quadratic time here.
    for (int i = 0; i < 200000; ++i) open_tags += "<meta name=bmstable content=";
    // The unquoted value starts right after "content=" and stops at the next blank, which leaves
    // the "<meta" of the second copy.
    EXPECT_EQ(find_bmstable_meta(open_tags).value_or("(none)"), "<meta");  // the first tag runs to the end
    // 4 << 20 is 4194304 ampersands, none of which begins a complete reference, so they must all
    // come back as plain text.
    const std::string ampersands = "<meta name=bmstable content=\"" + std::string(4 << 20, '&') + "\">";
    EXPECT_EQ(find_bmstable_meta(ampersands).value_or("").size(), 4u << 20);
}

TEST(TableFormat, AddressesResolveAgainstTheirBase) {
    struct row { const char* base; const char* ref; const char* want; };
    const row rows[] = {
        {"http://h.example/t/index.html", "header.json", "http://h.example/t/header.json"},
        {"http://h.example/t/index.html", "./d/data.json", "http://h.example/t/d/data.json"},
        {"http://h.example/t/index.html", "../up.json", "http://h.example/up.json"},
        {"http://h.example/t/index.html", "/root.json", "http://h.example/root.json"},
        {"http://h.example/t/", "https://other.example/x.json", "https://other.example/x.json"},
        {"https://h.example/t/", "//cdn.example/x.json", "https://cdn.example/x.json"},
        {"http://h.example/t/", " data.json ", "http://h.example/t/data.json"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.ref);
        std::string error;
        // On a refusal the reason takes the place of the address, so a failing row prints why it
        // was refused.
        EXPECT_EQ(resolve_web_address(r.base, r.ref, error).value_or(error), r.want);
    }
    // The list holds a scheme in capitals and an empty reference as well, so the scheme check must
    // ignore case and an empty reference must not resolve to the page itself.
    for (const char* refused : {"file:///etc/passwd", "ftp://h.example/x.json", "javascript:alert(1)",
                                "data:application/json,[]", "gopher://h/x", "FILE:/etc/passwd", ""}) {
        SCOPED_TRACE(refused);
        std::string error;
        EXPECT_FALSE(resolve_web_address("http://h.example/t/", refused, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(TableFormat, LocalAddressesStayBesideTheTable) {
    std::string error;
    EXPECT_EQ(resolve_local_address("/t/page.html", "header.json", error).value_or(error), "/t/header.json");
    // The "." steps vanish and the fragment after "#" is cut off, since neither is part of a
    // file's name.
    EXPECT_EQ(resolve_local_address("/t/page.html", "./d/./a.json#x", error).value_or(error), "/t/d/a.json");
    EXPECT_EQ(resolve_local_address("/t/page.html", "http://h.example/a.json", error).value_or(error),
              "http://h.example/a.json");
    // "d/../../x.json" goes down one folder and up two, so it ends above /t although it does not
    // begin with "..". A query is refused too, unlike a fragment.
    for (const char* refused : {"../secret.json", "d/../../x.json", "/etc/passwd", "file:///etc/passwd",
                                "ftp://h/x", "a.json?x=1", "C:\\tables\\a.json"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(resolve_local_address("/t/page.html", refused, error));
    }
}

////////////////////////////////////////////////////////////////////////////////
// Header and data

TEST(TableFormat, HeaderOfEitherDataUrlShapeIsRead) {
    std::string error;
    // level_order mixes numbers and strings on purpose. Numbers become the text a level would
    // have, so 10.0 must read "10" to match an entry's level of 10.
    const auto one = parse_header(R"({"name":"Insane","symbol":"★","data_url":"d.json","tag":"t",
        "level_order":[1,"2",10.0,"★★"],"mode":"beat-7k","course":[{"name":"Dan","md5":["a"]}]})", error);
    ASSERT_TRUE(one) << error;
    EXPECT_EQ(one->name, "Insane");
    EXPECT_EQ(one->symbol, "★");
    EXPECT_EQ(one->data_urls, std::vector<std::string>{"d.json"});
    EXPECT_EQ(one->level_order, (std::vector<std::string>{"1", "2", "10", "★★"}));
    EXPECT_EQ(one->mode, "beat-7k");
    // The courses are kept as JSON text, not taken apart into fields.
    EXPECT_EQ(one->course_json, R"([{"name":"Dan","md5":["a"]}])");
    // The three bytes in front are a UTF-8 byte order mark, which has to be skipped before the
    // JSON is parsed. This header also leaves out the symbol, which then reads as empty.
    const auto list = parse_header("\xef\xbb\xbf{\"name\":\"N\",\"data_url\":[\"a.json\",\"b.json\"]}", error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->data_urls, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_EQ(list->symbol, "");
}

TEST(TableFormat, BadHeadersAreRefusedWithTheirReason) {
    struct row { const char* what; const char* json; const char* reason; };
    // In most rows one thing is wrong, so the reason can come from that alone. The name made of
    // control characters and a blank counts as empty, so emptiness has to be judged after
    // cleaning.
    const row rows[] = {
        {"malformed", R"({"name":"x","data_url":"d.json")", "malformed JSON"},
        {"not an object", R"(["name"])", "not a JSON object"},
        {"no name", R"({"data_url":"d.json"})", "has no name"},
        {"name a number", R"({"name":5,"data_url":"d.json"})", "name is not a string"},
        {"name only controls", "{\"name\":\"\\u0001\\u0002 \",\"data_url\":\"d.json\"}", "name is empty"},
        {"no data_url", R"({"name":"x"})", "has no data_url"},
        {"data_url a number", R"({"name":"x","data_url":3})", "neither a string nor a list"},
        {"data_url list of numbers", R"({"name":"x","data_url":["a.json",3]})", "other than a string"},
        {"data_url empty list", R"({"name":"x","data_url":[]})", "list is empty"},
        {"level_order an object", R"({"name":"x","data_url":"d","level_order":{}})", "level_order is not a list"},
        {"level_order of lists", R"({"name":"x","data_url":"d","level_order":[[1]]})", "other than a string or a number"},
        {"symbol an object", R"({"name":"x","data_url":"d","symbol":{}})", "symbol is not a string"},
        {"course a string", R"({"name":"x","data_url":"d","course":"c"})", "course is not a list"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string error;
        EXPECT_FALSE(parse_header(r.json, error));
        // Only a part of the message is compared, which leaves the words around it free to change.
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
}

TEST(TableFormat, DataEntriesAreKeptOrSkippedAndCounted) {
    const std::string sha(64, 'a'), md5(32, 'b');
    // Twelve items: four are to be kept and eight skipped, the last because it repeats the level
    // and hash of the one before it.
    const std::string json = "[" 
        R"({"md5":"0123456789ABCDEF0123456789abcdef","level":"1","title":"Upper","artist":"A","url":"file:///x","comment":"c"},)"
        R"({"sha256":")" + sha + R"(","level":12},)"
        R"({"sha256":")" + sha + R"(","md5":"short","level":2.5},)"  // a good hash beside a bad one
        R"({"level":"1","title":"no hash"},)"
        R"({"md5":"xyz","level":"1"},)"
        R"({"md5":")" + md5 + R"(","level":null},)"
        R"({"md5":")" + md5 + R"(","level":[1]},)"
        R"(7,"text",null,)"
        R"({"md5":")" + md5 + R"(","level":"3","title":42,"artist":"\u0007bell\u202e\tand tab"},)"
        R"({"md5":")" + md5 + R"(","level":"3"})"
        "]";
    entry_skips skips;
    std::string error;
    auto entries = parse_data(json, skips, error);
    ASSERT_TRUE(entries) << error;
    // Repeats are dropped in a step after parsing, which adds to the same counts. Without it the
    // list would still hold the second level 3 entry.
    drop_repeated_entries(*entries, skips);
    ASSERT_EQ(entries->size(), 4u);
    // Hashes are brought to lower case, so that comparing them as plain text is enough for
    // matching.
    EXPECT_EQ((*entries)[0].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ((*entries)[0].url, "file:///x");  // kept as text: shown, never opened
    EXPECT_EQ((*entries)[1].level, "12");
    EXPECT_EQ((*entries)[2].level, "2.5");
    EXPECT_EQ((*entries)[2].sha256, sha);
    // The malformed MD5 is blanked but the entry stays, because its SHA-256 is good. It does not
    // count as a bad hash either: the one counted below is "xyz".
    EXPECT_EQ((*entries)[2].md5, "");
    EXPECT_EQ((*entries)[3].title, "");  // a number where text belongs: shown as nothing
    // The bell and the direction override U+202E disappear, while the tab turns into a blank so
    // that the words stay apart.
    EXPECT_EQ((*entries)[3].artist, "bell and tab");
    EXPECT_EQ(skips.no_hash, 1);
    EXPECT_EQ(skips.bad_hash, 1);
    EXPECT_EQ(skips.no_level, 2);
    EXPECT_EQ(skips.not_object, 3);
    // 1 + 1 + 2 + 3 + 1 gives the total of 8 in the description below.
    EXPECT_EQ(skips.repeated, 1);
    EXPECT_EQ(describe_skips(skips),
              "8 skipped: 1 without a hash, 1 with a malformed hash, 2 without a level, 3 not an object, "
              "1 listed twice in a level");
    // These fail as a whole, unlike a bad item inside a good list, which is merely skipped: an
    // object instead of a list, a list cut short, no text, and a trailing comma.
    for (const char* bad : {"{\"md5\":1}", "[{", "", "[1,]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_data(bad, skips, error));
    }
}

TEST(TableFormat, LongAndControlTextsAreCleaned) {
    // Only the escape byte of the colour sequence is a control character. The "[31m" after it is
    // ordinary text and stays.
    EXPECT_EQ(clean_text("a\x01\x1b[31mb\x7f", 100), "a[31mb");
    // Removes U+202E and the two-byte control U+0085, then the outer blanks. The literal is split
    // because the "e" of "evil" would otherwise be read as one more hex digit.
    EXPECT_EQ(clean_text("  \xe2\x80\xae" "evil\xc2\x85 ", 100), "evil");
    // The invalid bytes go without a substitute, so the blanks on both sides of them end up next
    // to each other.
    EXPECT_EQ(clean_text("bad \xff\xfe utf", 100), "bad  utf");
    const std::string kana = "\xe3\x81\x82";  // three bytes
    std::string many;
    for (int i = 0; i < 100; ++i) many += kana;
    const std::string cut = clean_text(many, MAX_NAME_BYTES);
    // Equality holds only while MAX_NAME_BYTES is a multiple of three and at most 300, the size of
    // the text. A new limit may need another text here.
    EXPECT_EQ(cut.size(), MAX_NAME_BYTES);
    // Three characters take 9 bytes and a fourth would need 12, so a limit of 10 yields 9.
    EXPECT_EQ(clean_text(many, 10).size(), 9u);  // never half a character
}

TEST(TableFormat, LevelsFollowLevelOrderElseNaturalOrder) {
    EXPECT_TRUE(natural_less("2", "10"));
    EXPECT_TRUE(natural_less("sl2", "sl10"));
    EXPECT_TRUE(natural_less("9", "10"));
    // Equal levels must not be less than each other: a sort needs a strict order.
    EXPECT_FALSE(natural_less("10", "10"));
    EXPECT_TRUE(natural_less("1", "1a"));
    // Runs of digits compare by value, so 007 counts as 7 and comes before 8, leading zeros or
    // not.
    EXPECT_TRUE(natural_less("007", "8"));
    std::vector<table_entry> entries;
    for (const char* level : {"10", "2", "?", "1", "0", "sl10", "sl2", "2"}) entries.push_back(entry(level, std::string(32, 'a')));
    // With no level_order the natural order decides alone, and the level "2", held by two entries,
    // is listed once.
    EXPECT_EQ(ordered_levels({}, entries), (std::vector<std::string>{"0", "1", "2", "10", "?", "sl2", "sl10"}));
    // The given order comes first. "99" is left out since no entry has it, and the levels it does
    // not name follow in natural order.
    EXPECT_EQ(ordered_levels({"?", "10", "99", "2"}, entries),
              (std::vector<std::string>{"?", "10", "2", "0", "1", "sl2", "sl10"}));
}

////////////////////////////////////////////////////////////////////////////////
// Matching and lamps

TEST(TableStanding, ChartsMatchBySha256ElseMd5AndLampsAreCounted) {
    // m9 belongs to no chart, so an entry with it can match through its SHA-256 or not at all.
    const std::string s1(64, '1'), s2(64, '2'), s3(64, '3'), m1(32, '1'), m2(32, '2'), m9(32, '9');
    std::vector<chart_row> charts(4);
    charts[0].sha256 = s1, charts[0].md5 = m1;
    charts[1].sha256 = s2, charts[1].md5 = m2;
    charts[2].sha256 = s3, charts[2].md5 = m2;  // the same MD5 as chart 1 (a copy with other bytes)
    charts[3].sha256 = s1, charts[3].md5 = m1;  // the same file in two folders
    // Runs parallel to charts: lamps[i] is the lamp of charts[i].
    const std::vector<int> lamps = {LAMP_CLEAR, LAMP_FAILED, LAMP_PERFECT, LAMP_FULL_COMBO};
    std::vector<table_entry> entries = {
        entry("1", m9, s1),              // SHA-256 first: both copies of chart 0; its MD5 is of nothing
        entry("1", m2, ""),              // MD5 alone: charts 1 and 2
        entry("1", m1, std::string(64, 'f')),  // a SHA-256 the library lacks: the MD5 then
        entry("2", m9, ""),              // missing
        entry("2", m2, s3),              // in two levels
        entry("X", m1, ""),              // a level the order lacks: not shown
    };
    const table_standing s = stand_table({"1", "2"}, entries, index_charts(charts), lamps);
    // Matches are indexes into charts, one list for each entry in the order of entries.
    EXPECT_EQ(s.matches[0], (std::vector<int>{0, 3}));
    EXPECT_EQ(s.matches[1], (std::vector<int>{1, 2}));
    EXPECT_EQ(s.matches[2], (std::vector<int>{0, 3}));
    EXPECT_TRUE(s.matches[3].empty());
    // The SHA-256 alone decides here. Had the MD5 been added to it, chart 1 would be listed too.
    EXPECT_EQ(s.matches[4], std::vector<int>{2});
    ASSERT_EQ(s.levels.size(), 2u);
    const level_summary& one = s.levels[0];
    // Counts table entries, not charts: three entries, although their matches reach all four
    // charts.
    EXPECT_EQ(one.total, 3);
    EXPECT_EQ(one.missing, 0);
    EXPECT_EQ(one.cleared, 3);  // best of the copies: FULL COMBO, PERFECT, FULL COMBO
    EXPECT_EQ(one.lamps[LAMP_FULL_COMBO], 2);
    EXPECT_EQ(one.lamps[LAMP_PERFECT], 1);
    const level_summary& two = s.levels[1];
    // The summary holds indexes into the entry list, so entries 3 and 4 are the two of level "2".
    // Entry 5 has level "X" and appears in no summary.
    EXPECT_EQ(two.entries, (std::vector<int>{3, 4}));
    EXPECT_EQ(two.total, 2);
    EXPECT_EQ(two.missing, 1);
    // Entry 4 counts through chart 2, which is PERFECT; entry 3 has no chart and so can't be
    // cleared.
    EXPECT_EQ(two.cleared, 1);
}

////////////////////////////////////////////////////////////////////////////////
// Fetching

fetch_limits quick_limits() {
    fetch_limits l;
    l.user_agent = "Quorvelle/test";
    l.connect_timeout_ms = 2000;
    // Keeps the silent server test short. The expected "within 1.5 s" is this number, so the two
    // must change together.
    l.total_timeout_ms = 1500;
    // 1 << 20 is 1048576 bytes, the "1 MiB" of the expected messages. The sizes of the oversized
    // replies are chosen around it.
    l.max_bytes = 1 << 20;
    return l;
}

struct no_proxy_env : testing::Test {
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    }
};
using TableFetch = no_proxy_env;

TEST_F(TableFetch, RedirectsAreFollowedToHttpOnlyAndAtMostFive) {
    test_server server;
    // Port 0 means the server failed to start. Stopping here avoids a row of misleading fetch
    // errors.
    ASSERT_NE(server.port, 0);
    // Builds the chain /r0 to /r7. Starting at /rN takes 7 - N redirects, so /r2 needs five, the
    // most allowed, and /r1 needs six.
    for (int i = 0; i < 7; ++i)
        server.replies["/r" + std::to_string(i)] = {302, "", "/r" + std::to_string(i + 1)};
    server.replies["/r7"] = {200, "end"};
    server.replies["/to-file"] = {301, "", "file:///etc/passwd"};
    server.replies["/to-ftp"] = {302, "", "ftp://127.0.0.1/x"};
    server.replies["/gone"] = {404, "no"};
    const fetch_limits l = quick_limits();
    fetch_result r = fetch_web(server.url("/r2"), l);  // five redirects
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "end");
    // The address reported is the one that finally answered, not the one asked for.
    EXPECT_EQ(r.address, server.url("/r7"));
    r = fetch_web(server.url("/r1"), l);  // six
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("more than 5 redirects"), std::string::npos) << r.error;
    // The first request is a good http one, so the refusal has to come from checking the
    // redirect's target.
    for (const char* path : {"/to-file", "/to-ftp"}) {
        r = fetch_web(server.url(path), l);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_NE(r.error.find("not http or https"), std::string::npos) << r.error;
    }
    r = fetch_web(server.url("/gone"), l);
    EXPECT_EQ(r.error, "the server answered 404");
    EXPECT_FALSE(fetch_any("file:///etc/passwd", l).ok);
    EXPECT_FALSE(fetch_any("ftp://127.0.0.1/x", l).ok);
    // A copy taken under the server's mutex, since its thread may still be running. The first head
    // belongs to the first fetch.
    const std::vector<std::string> heads = server.seen();
    ASSERT_FALSE(heads.empty());
    EXPECT_NE(heads[0].find("User-Agent: Quorvelle/test"), std::string::npos) << heads[0];
}

TEST_F(TableFetch, SilentAndEndlessServersMeetTheLimits) {
    test_server server;
    server.replies["/silent"] = {200, "", "", test_reply::SILENT};
    server.replies["/endless"] = {200, "", "", test_reply::ENDLESS};
    // One byte over the limit, sent with its true Content-Length.
    server.replies["/big"] = {200, std::string((1 << 20) + 1, ' ')};
    const fetch_limits l = quick_limits();
    fetch_result r = fetch_web(server.url("/silent"), l);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("within 1.5 s"), std::string::npos) << r.error;
    // No length is announced, so the limit has to act on the bytes received. It should be met well
    // before the time limit, which would give another message.
    r = fetch_web(server.url("/endless"), l);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the answer is larger than 1 MiB");
    r = fetch_web(server.url("/big"), l);  // refused by its length before the body
    EXPECT_EQ(r.error, "the answer is larger than 1 MiB");
}

////////////////////////////////////////////////////////////////////////////////
// A whole table, and tables.db

const std::string SHA(64, 'c'), MD5(32, 'd');

struct TableStore : no_proxy_env {
    scratch_dir scratch{"tables"};
    // Must stay below scratch: members are initialized in the order they are declared, and this
    // one reads it.
    std::string dir = scratch.str();
    void SetUp() override {
        // The override hides the base fixture's SetUp, so the proxy variables are cleared only if
        // it is called here.
        no_proxy_env::SetUp();
        ASSERT_EQ(open_tables_db(dir), DB_OPENED) << tables_db.error;
    }
    // Runs before the fixture's members are destroyed, so the database is closed while the scratch
    // folder still exists.
    void TearDown() override {
        close_tables_db();
    }
    // Sets up a table in three steps: the page at /t/ names h/header.json, and that header names
    // two data files. "a.json" resolves against the header, not the page, giving /t/h/a.json; the
    // other is a full address. The caller supplies a.json, while b.json holds one entry at level
    // 2.
    void serve_table(test_server& s, const std::string& data) {
        s.replies["/t/"] = {200, "<meta name=bmstable content=\"h/header.json\">"};
        s.replies["/t/h/header.json"] = {200, R"({"name":"Served","symbol":"sl","data_url":["a.json",")" +
                                                 s.url("/abs/b.json") + "\"]}"};
        s.replies["/t/h/a.json"] = {200, data};
        s.replies["/abs/b.json"] = {200, R"([{"md5":")" + MD5 + R"(","level":"2"}])"};
    }
    int files_starting(const std::string& prefix) const { return scratch.count_starting(prefix); }
};

TEST_F(TableStore, PageHeaderAndSplitDataAreReadKeptAndReplaced) {
    test_server server;
    serve_table(server, R"([{"sha256":")" + SHA + R"(","level":"10","title":"T"},{"md5":"bad","level":1}])");
    std::string error;
    auto t = fetch_table(server.url("/t/"), quick_limits(), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->header.name, "Served");
    EXPECT_EQ(t->header_address, server.url("/t/h/header.json"));
    // Level 10 comes from the first file and 2 from the second, so the order shows that levels are
    // sorted after the files are joined.
    EXPECT_EQ(t->levels, (std::vector<std::string>{"2", "10"}));
    // One good entry from each file; the one with the malformed MD5 is only counted.
    EXPECT_EQ(t->entries.size(), 2u);
    EXPECT_EQ(t->skips.bad_hash, 1);
    // The 100 is the fetch time to store. It is read back as fetched_at to tell the first copy
    // from its replacement.
    ASSERT_TRUE(insert_table(*t, 100, error)) << error;
    EXPECT_FALSE(insert_table(*t, 101, error));  // the name is taken
    EXPECT_NE(error.find("already added"), std::string::npos) << error;

    // An update that fails leaves the kept copy whole; one that works replaces it.
    server.replies["/t/h/a.json"] = {200, "[{\"md5\":"};
    // The fetch fails before there is a table to hand to the store, so the copy from time 100 must
    // be unchanged.
    EXPECT_FALSE(fetch_table(server.url("/t/"), quick_limits(), error));
    EXPECT_NE(error.find("malformed JSON"), std::string::npos) << error;
    // With split data the message has to say which file was at fault.
    EXPECT_NE(error.find("a.json"), std::string::npos) << error;
    std::vector<stored_table> kept = list_tables(true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].entries.size(), 2u);
    EXPECT_EQ(kept[0].fetched_at, 100);
    EXPECT_EQ(kept[0].source, server.url("/t/"));

    server.replies["/t/h/a.json"] = {200, R"([{"sha256":")" + SHA + R"(","level":"11"}])"};
    t = fetch_table(server.url("/t/"), quick_limits(), error);
    ASSERT_TRUE(t) << error;
    // Replacing goes by the stored id, whereas a second insert under the same name was refused
    // above.
    ASSERT_TRUE(replace_table(kept[0].id, *t, 200, error)) << error;
    kept = list_tables(true);
    // Level 10 is gone, so the new entries replace the old ones and are not added to them.
    EXPECT_EQ(kept[0].levels, (std::vector<std::string>{"2", "11"}));
    EXPECT_EQ(kept[0].fetched_at, 200);
    EXPECT_TRUE(delete_table("Served", error));
    // The first call removed the table, so a second one finds nothing of that name and reports
    // failure.
    EXPECT_FALSE(delete_table("Served", error));
    EXPECT_TRUE(list_tables(false).empty());
}

TEST_F(TableStore, EveryBadSourceGivesItsReason) {
    test_server server;
    const std::string data_ok = R"([{"md5":")" + MD5 + R"(","level":1}])";
    struct row { const char* what; std::string header; std::string data; const char* reason; };
    // Where the fault is in the header, the data served is good, and the other way round, so each
    // reason has one source. "nothing" is a path the server has no reply for, hence its 404.
    const row rows[] = {
        {"data_url to file:", R"({"name":"x","data_url":"file:///etc/passwd"})", data_ok, "not http or https"},
        {"data_url to ftp:", R"({"name":"x","data_url":"ftp://127.0.0.1/d"})", data_ok, "not http or https"},
        {"data of no entries", R"({"name":"x","data_url":"d"})", "[]", "lists no charts"},
        {"data of entries all skipped", R"({"name":"x","data_url":"d"})", R"([{"level":1}])", "1 without a hash"},
        {"data an object", R"({"name":"x","data_url":"d"})", "{}", "not a JSON list"},
        {"data missing", R"({"name":"x","data_url":"nothing"})", data_ok, "answered 404"},
        {"header a number name", R"({"name":1,"data_url":"d"})", data_ok, "name is not a string"},
        {"header malformed", R"({"name":)", data_ok, "malformed JSON"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row overwrites the same two paths. That is fine because the previous fetch has
        // returned before the map is touched.
        server.replies["/h.json"] = {200, r.header};
        server.replies["/d"] = {200, r.data};
        std::string error;
        EXPECT_FALSE(fetch_table(server.url("/h.json"), quick_limits(), error));
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
    server.replies["/page"] = {200, "<html>no table here</html>"};
    std::string error;
    EXPECT_FALSE(fetch_table(server.url("/page"), quick_limits(), error));
    EXPECT_NE(error.find("no <meta name=\"bmstable\">"), std::string::npos) << error;
    EXPECT_FALSE(fetch_table("ftp://127.0.0.1/x", quick_limits(), error));
    // A local path that does not exist must fail like a bad address, not give an empty table.
    EXPECT_FALSE(fetch_table(dir + "/none", quick_limits(), error));
}

TEST_F(TableStore, DataSplitOverFilesSharesOneSizeLimit) {
    test_server server;
    // 600 << 10 is 614400 bytes. One file fits under the limit of 1048576, but two come to more
    // than 1228800.
    const std::string half(600 << 10, ' ');  // two of these pass one by one, not together
    server.replies["/h.json"] = {200, R"({"name":"x","data_url":["a","b"]})"};
    // Blanks are allowed between JSON tokens, so the padding leaves the file valid and size is the
    // only thing that can stop it.
    server.replies["/a"] = {200, "[" + half + R"({"md5":")" + MD5 + R"(","level":1}])"};
    server.replies["/b"] = {200, "[" + half + R"({"md5":")" + MD5 + R"(","level":2}])"};
    std::string error;
    EXPECT_FALSE(fetch_table(server.url("/h.json"), quick_limits(), error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST_F(TableStore, LocalFolderAndDataGivenAlone) {
    std::system(("mkdir -p '" + dir + "/t/d'").c_str());
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is fetched.
    std::ofstream(dir + "/t/index.html") << "<meta content=header.json name=bmstable>";
    std::ofstream(dir + "/t/header.json") << R"({"name":"Local","data_url":"d/data.json"})";
    std::ofstream(dir + "/t/d/data.json") << R"([{"md5":")" + MD5 + R"(","level":"1"}])";
    std::string error;
    // Given a folder, the fetch starts from its index.html and follows the same path as on the
    // web: page, header, data.
    auto t = fetch_table(dir + "/t", quick_limits(), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->header.name, "Local");
    // The source stays the folder as it was given, not the index.html found in it.
    EXPECT_EQ(t->source, dir + "/t");
    t = fetch_table(dir + "/t/d/data.json", quick_limits(), error);
    ASSERT_TRUE(t) << error;
    // A bare list of entries has no header to name it, so the name is taken from the file:
    // data.json gives "data".
    EXPECT_EQ(t->header.name, "data");
    // Writing replaces the earlier header. Its data address climbs out of the folder the header
    // lies in, which local tables may not do.
    std::ofstream(dir + "/t/header.json") << R"({"name":"Local","data_url":"../../outside.json"})";
    EXPECT_FALSE(fetch_table(dir + "/t/header.json", quick_limits(), error));
    EXPECT_NE(error.find("leaves the table's folder"), std::string::npos) << error;
}

TEST_F(TableStore, DamagedFileIsMovedAsideAndNewerOneRefused) {
    // SetUp has already opened a good database here. It is closed first so that the file can be
    // overwritten.
    close_tables_db();
    // 8192 bytes of "x" lack the header a SQLite file starts with, so it can't be read as a
    // database.
    std::ofstream(dir + "/tables.db", std::ios::binary) << std::string(8192, 'x');
    testing::internal::CaptureStderr();
    // Damage does not make opening fail: the file is renamed and a new database is made in its
    // place.
    EXPECT_EQ(open_tables_db(dir), DB_OPENED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_EQ(files_starting("tables.db.corrupt-"), 1);
    close_tables_db();
    {
        // A separate connection, in a block of its own so that it is gone before the program opens
        // the file again.
        db_open o = open_db(dir + "/tables.db", SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(o.db);
        // user_version is a number SQLite stores for the application. 9 stands above the version
        // this program knows, as the message expected below shows.
        exec(o.db.get(), "PRAGMA user_version = 9");
    }
    // A newer file is sound, so it is neither moved nor replaced. The user's tables would
    // otherwise vanish after running an older program.
    EXPECT_EQ(open_tables_db(dir), DB_UNAVAILABLE);
    EXPECT_NE(tables_db.error.find("newer version"), std::string::npos) << tables_db.error;
    EXPECT_EQ(files_starting("tables.db.corrupt-"), 1);  // left alone
}

// A file whose schema is not exactly ours is moved aside like a damaged one,
// whole (a later one never takes the name of an earlier one), and a new empty
// database takes its place.
TEST_F(TableStore, ForeignSchemaIsMovedAsideWhole) {
    // Each statement plants something under the name "planted", so one query can later find it
    // whatever its kind.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"view", "CREATE VIEW planted AS SELECT name FROM tables"},
        {"trigger", "CREATE TRIGGER planted AFTER INSERT ON entries BEGIN DELETE FROM tables; END"},
        {"table", "CREATE TABLE planted (x)"},
        {"table at version 0", "PRAGMA user_version = 0; CREATE TABLE planted (x)"},
    };
    int moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A table with a name and no entries is enough: its row is what proves later that the file
        // was moved with its contents.
        fetched_table t;
        t.header.name = "Kept";
        std::string error;
        ASSERT_TRUE(insert_table(t, 1, error)) << error;
        close_tables_db();
        {
            db_open o = open_db(dir + "/tables.db", SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(o.db);
            // Dropping entries as well leaves a file at version 0 that is neither new nor
            // complete. The tables table stays, so its row can still be counted.
            if (std::string(c.what) == "table at version 0") exec(o.db.get(), "DROP TABLE entries");
            ASSERT_EQ(exec(o.db.get(), c.sql), SQLITE_OK) << sqlite3_errmsg(o.db.get());
        }
        testing::internal::CaptureStderr();
        // Opening must succeed in each round, as a foreign schema costs the file its place but not
        // the program its database.
        ASSERT_EQ(open_tables_db(dir), DB_OPENED) << tables_db.error;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not one this program makes"), std::string::npos) << err;
        ++moved;
        // The new database is empty, which also lets the next round insert the name "Kept" again.
        EXPECT_TRUE(list_tables(false).empty());
    }
    // Every file moved aside still holds what was planted in it, and the table.
    DIR* d = opendir(dir.c_str());
    int planted = 0;
    // If the folder could not be opened the loop ends at once, planted stays 0 and the last check
    // fails.
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        // The -wal and -shm files belong to a database beside them and can't be opened as one, so
        // they are passed over.
        if (name.rfind("tables.db.corrupt-", 0) != 0 || name.find("-wal") != std::string::npos ||
            name.find("-shm") != std::string::npos)
            continue;
        db_open o = open_db(dir + "/" + name, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(o.db);
        std::string error;
        // sqlite_master lists views, triggers and tables alike, so the same count serves all the
        // cases.
        EXPECT_EQ(query_int(o.db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'planted'", error), 1)
            << name << error;
        EXPECT_EQ(query_int(o.db.get(), "SELECT count(*) FROM tables", error), 1) << name << error;
        ++planted;
    }
    if (d) closedir(d);
    // Had a later file taken an earlier one's name, fewer files than rounds would be found.
    EXPECT_EQ(planted, moved);
}

}  // namespace
