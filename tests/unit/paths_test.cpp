// Resource path resolution: the base directory and the lookup of resource
// names on a case-sensitive file system, on temporary directory trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "chart/model.h"
#include "platform/directory.h"
#include "resources/paths.h"
#include "shell/options.h"
#include "text/encoding.h"
#include "text/strings.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory tree under the system's temporary directory; entries
// ending in '/' are directories, others files holding their own name.
struct temp_tree {
    // Declared before root because members are initialised in declaration order and root copies
    // scratch.path.
    scratch_dir scratch{"paths"};
    fs::path root = scratch.path;
    explicit temp_tree(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) add(e);
    }
    // Parent folders are created on the way, so entries may come in any order. A file's content is
    // its own entry text, which lets a test tell from the bytes read which file was opened. An
    // entry must not be empty, as back() needs at least one character.
    void add(const std::string& e) const {
        fs::path p = root / e;
        if (e.back() == '/') {
            fs::create_directories(p);
            return;
        }
        fs::create_directories(p.parent_path());
        std::ofstream(p) << e;
    }
    std::string base() const { return root.string(); }
};

// With no fallback extensions a request can match only its own whole name, case aside.
const ext_list NO_EXTS{};

TEST(ResourceBase, FromPathWavOrChartDirectory) {
    struct row { const char* what; const char* path_wav; const char* bmspath; const char* base; };
    // The chart's folder is cut at whichever separator comes last and otherwise keeps its
    // spelling: "a\b/c\song.bms" gives "a\b/c", inner backslash included. Only a #PATH_WAV has its
    // backslashes turned into slashes. A chart in the root directory keeps "/", since an empty
    // base would mean the current directory.
    const row rows[] = {
        {"no directory part", "", "song.bms", ""},
        {"slashes", "", "songs/a/song.bms", "songs/a"},
        {"backslashes", "", "songs\\a\\song.bms", "songs\\a"},
        {"the later separator counts", "", "a\\b/c\\song.bms", "a\\b/c"},
        {"chart in the root directory", "", "/song.bms", "/"},
        {"#PATH_WAV replaces the chart's directory", "..\\wav", "songs/a/song.bms", "../wav"},
        {"#PATH_WAV as written otherwise", "/srv/Wav/", "song.bms", "/srv/Wav/"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(resource_base_for(r.path_wav, r.bmspath), r.base);
    }

    // From here the same rules run through the globals chart, settings and resource_paths. They
    // are shared by the whole test program, so they are cleared before use and again at the end,
    // or a later test would start with this base.
    chart = {};
    settings = {};
    settings.bmspath = "charts/x/song.bms";
    set_resource_base();
    EXPECT_EQ(resource_paths.basedir, "charts/x");
    EXPECT_EQ(settings.bmspath, "charts/x/song.bms"); // the chart path itself is kept
    // The chart now has both a path and a #PATH_WAV, and the latter must win although
    // settings.bmspath is still set.
    chart.string[S_BASEPATH] = "..\\wav";
    set_resource_base();
    EXPECT_EQ(resource_paths.basedir, "../wav");
    chart = {};
    settings = {};
    resource_paths = {};
}

TEST(ResourceLookup, CaseExtensionsAndDirectories) {
    struct row {
        const char* what;
        std::vector<std::string> entries;
        // A std::string rather than a char pointer, because one row holds a NUL byte. That row
        // passes the length 11 explicitly; built from the bare literal, the request would end at
        // "sub".
        std::string request;
        ext_list exts;
        std::optional<std::string> found; // relative to the tree
    };
    // The extension starts at the last dot: "kick.x.wav" has the stem "kick.x", so Kick.X.mp3 is a
    // fallback and kick.ogg is not. Preference goes to the whole name first, then to the
    // extensions in list order, and among equals to the spelling that matches byte for byte. Some
    // rows repeat a case with the entries created in another order, so that creation order cannot
    // decide the result.
    const row rows[] = {
        {"other case", {"KICK.WAV"}, "kick.wav", SOUND_EXTS, "KICK.WAV"},
        {"fallback extension of any case", {"Kick.OGG"}, "kick.wav", SOUND_EXTS, "Kick.OGG"},
        {"another stem is no fallback", {"kick2.ogg"}, "kick.wav", SOUND_EXTS, std::nullopt},
        {"image fallback", {"back.jpeg"}, "back.bmp", IMAGE_EXTS, "back.jpeg"},
        {"no fallback list", {"back.jpeg"}, "back.mpg", NO_EXTS, std::nullopt},
        {"no list, exact name case aside", {"INTRO.mpg"}, "intro.MPG", NO_EXTS, "INTRO.mpg"},
        {"sound fallbacks are not image ones", {"back.png"}, "back.bmp", SOUND_EXTS, std::nullopt},
        {"no dot: exact name only", {"kick.wav"}, "kick", SOUND_EXTS, std::nullopt},
        {"no dot, case aside", {"KICK"}, "kick", SOUND_EXTS, "KICK"},
        {"stem with a dot: whole name", {"kick.wav.ogg"}, "kick.wav", SOUND_EXTS, std::nullopt},
        {"stem with a dot: last dot", {"kick.ogg"}, "kick.x.wav", SOUND_EXTS, std::nullopt},
        {"stem with a dot: fallback", {"Kick.X.mp3"}, "kick.x.wav", SOUND_EXTS, "Kick.X.mp3"},
        {"exact name before fallbacks", {"kick.ogg", "kick.wav"}, "kick.WAV", SOUND_EXTS, "kick.wav"},
        {"exact name after fallbacks", {"kick.wav", "kick.ogg"}, "kick.wav", SOUND_EXTS, "kick.wav"},
        {"list order: ogg before mp3", {"kick.mp3", "KICK.ogg"}, "kick.wav", SOUND_EXTS, "KICK.ogg"},
        {"list order: ogg before mp3, reversed", {"KICK.ogg", "kick.mp3"}, "kick.wav", SOUND_EXTS, "KICK.ogg"},
        {"FLAC after the classic three", {"kick.flac"}, "kick.wav", SOUND_EXTS, "kick.flac"},
        {"Opus of any case", {"Kick.OPUS"}, "kick.ogg", SOUND_EXTS, "Kick.OPUS"},
        {"mp3 before FLAC before Opus", {"kick.opus", "kick.flac", "kick.mp3"}, "kick.wav", SOUND_EXTS, "kick.mp3"},
        {"FLAC before Opus", {"kick.opus", "kick.FLAC"}, "kick.wav", SOUND_EXTS, "kick.FLAC"},
        {"list order: png before gif", {"a.gif", "a.PNG", "a.jpeg"}, "a.bmp", IMAGE_EXTS, "a.PNG"},
        {"byte-exact spelling first", {"kick.wav", "Kick.wav", "KICK.WAV"}, "Kick.wav", SOUND_EXTS, "Kick.wav"},
        {"byte-exact stem first", {"KICK.ogg", "Kick.OGG"}, "Kick.wav", SOUND_EXTS, "Kick.OGG"},
        {"directories of any case", {"Sub/Dir/Kick.wav"}, "sub\\DIR\\kick.wav", SOUND_EXTS, "Sub/Dir/Kick.wav"},
        {"slashes and doubled separators", {"Sub/Kick.wav"}, "SUB//kick.wav", SOUND_EXTS, "Sub/Kick.wav"},
        {"exact-case directory wins", {"SUB/a.wav", "sub/a.wav"}, "sub/a.wav", SOUND_EXTS, "sub/a.wav"},
        {"other case variant of the directory", {"Sub/", "SUB/a.wav"}, "sub/a.wav", SOUND_EXTS, "SUB/a.wav"},
        {"a file is no directory", {"sub", "SUB/a.wav"}, "sub/a.wav", SOUND_EXTS, "SUB/a.wav"},
        {"dot components kept", {"x/", "y/kick.wav"}, ".\\x\\..\\Y\\Kick.wav", SOUND_EXTS, "./x/../y/kick.wav"},
        {"a directory with the name is skipped", {"kick.wav/", "kick.ogg"}, "kick.wav", SOUND_EXTS, "kick.ogg"},
        {"only a directory with the name", {"kick.wav/"}, "kick.wav", SOUND_EXTS, std::nullopt},
        {"missing directory", {"kick.wav"}, "snd/kick.wav", SOUND_EXTS, std::nullopt},
        {"trailing separator", {"snd/"}, "snd/", SOUND_EXTS, std::nullopt},
        {"empty name", {"a.wav"}, "", SOUND_EXTS, std::nullopt},
        {"a NUL byte in a directory name", {"sub/a.wav"}, std::string("sub\0x/a.wav", 11), SOUND_EXTS, std::nullopt},
        {"Shift-JIS name of a UTF-8 file", {"\xe9\x9f\xb3/\xe3\x82\xbd.wav"}, "\x89\xb9\\\x83\x5c.wav", SOUND_EXTS, "\xe9\x9f\xb3/\xe3\x82\xbd.wav"},
        {"Shift-JIS name with a fallback", {"\xe3\x82\xbd.OGG"}, "\x83\x5c.wav", SOUND_EXTS, "\xe3\x82\xbd.OGG"},
        {"Shift-JIS bytes on disk as they are", {"\x83\x5c.wav"}, "\x83\x5c.wav", SOUND_EXTS, std::nullopt},
        {"not Shift-JIS either", {"a.wav"}, "\xff\xfe.wav", SOUND_EXTS, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a tree of its own, so files of one row cannot satisfy the request of
        // another.
        temp_tree tree(r.entries);
        auto found = find_resource_file(tree.base(), r.request, r.exts);
        if (!r.found) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        // Ends the test if nothing was found, since the next line dereferences the optional.
        ASSERT_TRUE(found);
        // The result is the base, a slash and the path with each component as spelled on disk. It
        // is not normalised: the row with dot components expects "./x/../y/kick.wav" to come back
        // with its dots.
        EXPECT_EQ(*found, tree.base() + "/" + *r.found);
    }
}

TEST(ResourceLookup, BackslashTrailByteNotSplitOnDisk) {
    // A file whose name really holds the CP932 bytes with a 0x5C trail byte
    // cannot be named through the chart: 0x5C separates components. The
    // Shift-JIS row above covers the usual case (UTF-8 names on disk).
    temp_tree tree({"\x83/"});
    // The request splits at 0x5C into the folder "\x83" and the file ".wav", so this entry is what
    // it must find. NO_EXTS below rules out a match by fallback.
    tree.add("\x83/.wav");
    EXPECT_TRUE(find_resource_file(tree.base(), "\x83\x5c.wav", NO_EXTS));
}

// The stream reads the file, and a relative base is relative to the current
// directory: #PATH_WAV ..\wav from a working directory beside WAV. The files
// it names must still lie in the chart's folder or the one above it.
TEST(ResourceLookup, StreamFromRelativePathWav) {
    // From cwd the base "../wav" leads to the folder WAV, so the case of the base directory itself
    // has to be resolved too, not just that of the names below it. The name kick.wav then reaches
    // Kick.OGG by fallback.
    temp_tree tree({"cwd/song.bms", "WAV/Kick.OGG", "elsewhere/song.bms"});
    fs::path old = fs::current_path();
    // The working directory belongs to the whole process. Both set_resource_base calls and the
    // three lookups below depend on it, so it stays changed until the last of them is done.
    fs::current_path(tree.root / "cwd");
    chart = {};
    settings = {};
    settings.bmspath = (tree.root / "cwd/song.bms").string();
    chart.string[S_BASEPATH] = "..\\wav";
    set_resource_base();
    SDL_RWops* rw = resolve_relative_path("kick.wav", SOUND_EXTS);
    EXPECT_EQ(resolve_relative_path("snare.wav", SOUND_EXTS), nullptr);
    // The same #PATH_WAV in a chart two folders away reaches out of it.
    settings.bmspath = (tree.root / "elsewhere/deeper/song.bms").string();
    // The chart's folder is now elsewhere/deeper and the one above it is elsewhere. WAV lies
    // beside elsewhere, outside both, although the base still leads to it from the unchanged
    // working directory.
    fs::create_directories(tree.root / "elsewhere/deeper");
    set_resource_base();
    // Capturing starts after set_resource_base, so the warning checked below has to come from the
    // lookup itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_relative_path("kick.wav", SOUND_EXTS), nullptr);
    const std::string warned = testing::internal::GetCapturedStderr();
    // Restored before the first ASSERT, which returns from the test on failure and would leave
    // later tests in a folder of this temporary tree. The stream in rw is already open and no
    // longer needs the relative path.
    fs::current_path(old);
    ASSERT_NE(rw, nullptr);
    char buf[32] = {};
    // With an item size of 1 the return value is a count of bytes. The text "WAV/Kick.OGG" has 12,
    // well within the 31 asked for.
    int n = SDL_RWread(rw, buf, 1, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "WAV/Kick.OGG");
    EXPECT_EQ(SDL_RWclose(rw), 0);
    EXPECT_NE(warned.find("outside the chart's folder"), std::string::npos) << warned;
    chart = {};
    settings = {};
    resource_paths = {};
}

TEST(ResourceLookup, NamesStayInTheirPackage) {
    struct row { const char* what; const char* name; bool stays; };
    // Judged on the name alone, with no tree on disk. Counting folders from the chart's own as 0,
    // a name may drop to -1 but no lower: "snd/../../shared/kick.wav" goes 1, 0, -1, 0 and stays,
    // while "../x/../../kick.wav" goes -1, 0, -1, -2 and leaves. Absolute names and drive letters
    // are refused whatever follows them.
    const row rows[] = {
        {"plain", "kick.wav", true},
        {"sub-folder", "snd\\kick.wav", true},
        {"the folder above", "..\\shared\\kick.wav", true},
        {"down and up", "snd/../../shared/kick.wav", true},
        {"dots", "./snd/./kick.wav", true},
        {"two above", "../../kick.wav", false},
        {"up, down, then two up", "../x/../../kick.wav", false},
        {"far above", "../../../../../../../../etc/passwd", false},
        {"absolute", "/etc/passwd", false},
        {"absolute, backslash", "\\etc\\passwd", false},
        {"a drive letter", "C:\\bms\\kick.wav", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(name_stays_in_package(r.name), r.stays);
    }
}

// A package lib/pkg with a difficulty folder a: names and links that stay in
// pkg are followed, those that leave it are refused with one warning, and
// only regular files are opened (a FIFO would block, a device act).
TEST(ResourceLookup, NamesAndLinksOutOfThePackageAndNonFilesAreRefused) {
    temp_tree tree({"secret.wav", "lib/other/kick.wav", "lib/pkg/shared/kick.wav", "lib/pkg/a/own.wav"});
    // Lookups start in the difficulty folder, so the package is this folder and lib/pkg above it.
    // Both lib/other and secret.wav lie beyond that.
    const fs::path a = tree.root / "lib/pkg/a";
    fs::create_symlink(tree.root / "secret.wav", a / "leak.wav");
    // The target is outside folder a but inside lib/pkg, so this link must be followed, unlike the
    // one before it.
    fs::create_symlink(tree.root / "lib/pkg/shared/kick.wav", a / "near.wav");
    // The target is outside the package as well, yet its row expects no warning: what is not a
    // regular file is passed over silently, like a missing one.
    fs::create_symlink("/dev/zero", a / "zero.wav");
    ASSERT_EQ(mkfifo((a / "fifo.wav").c_str(), 0600), 0);
    // Kept in a variable of its own because the row below stores only a pointer into it, which
    // must stay valid through the loop.
    const std::string absolute = (tree.root / "secret.wav").string();
    struct row { const char* what; const char* name; std::optional<std::string> found; bool warns; };
    const row rows[] = {
        {"own file", "own.wav", "own.wav", false},
        {"shared one folder above", "../shared/kick.wav", "../shared/kick.wav", false},
        {"a link to a file of the package", "near.wav", "near.wav", false},
        {"two folders above", "../../other/kick.wav", std::nullopt, true},
        {"far above", "../../../../../../../../secret.wav", std::nullopt, true},
        {"absolute", absolute.c_str(), std::nullopt, true},
        {"a link out of the package", "leak.wav", std::nullopt, true},
        {"a FIFO", "fifo.wav", std::nullopt, false},
        {"a link to a device", "zero.wav", std::nullopt, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        testing::internal::CaptureStderr();
        auto found = find_resource_file(a.string(), r.name, SOUND_EXTS);
        find_resource_file(a.string(), r.name, SOUND_EXTS);  // asked again: no second warning
        const std::string warned = testing::internal::GetCapturedStderr();
        // A link is reported under its own name in folder a, not under its target, and
        // "../shared/kick.wav" keeps its dots.
        EXPECT_EQ(found, r.found ? std::optional(a.string() + "/" + *r.found) : std::nullopt);
        // Counts line ends, taking each warning as one line, over both lookups together. One line
        // for a refused name therefore shows that the second lookup stayed quiet.
        const size_t warnings = static_cast<size_t>(std::count(warned.begin(), warned.end(), '\n'));
        EXPECT_EQ(warnings, r.warns ? 1u : 0u) << warned;
    }
}

// Before anything is looked up, the chart's names that leave the package
// warn once each, however many slots give them, and are emptied.
TEST(ResourceBase, NamesOutOfThePackageAreRefusedOnce) {
    // None of the names given below exists in this tree, so they are judged by their text alone:
    // kick.wav is kept although there is no such file.
    temp_tree tree({"pkg/song.bms"});
    chart = {};
    settings = {};
    settings.bmspath = (tree.root / "pkg/song.bms").string();
    chart.sndpath[1] = "../../../../../../../../etc/passwd";
    chart.sndpath[2] = "../../../../../../../../etc/passwd";
    chart.sndpath[3] = "kick.wav";
    chart.imgpath[4] = "/etc/hostname";
    // The stage file is two folders above pkg, one more than allowed. It shows that the header's
    // picture names are checked as well as the numbered slots.
    chart.string[S_STAGEFILE] = "../../stage.png";
    testing::internal::CaptureStderr();
    set_resource_base();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chart.sndpath[1], "");
    EXPECT_EQ(chart.sndpath[2], "");
    EXPECT_EQ(chart.sndpath[3], "kick.wav");
    EXPECT_EQ(chart.imgpath[4], "");
    EXPECT_EQ(chart.string[S_STAGEFILE], "");
    // Four slots are refused but two of them hold the same name, which leaves three distinct names
    // and three lines.
    EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 3) << warned;
    EXPECT_NE(warned.find("../../../../../../../../etc/passwd"), std::string::npos);
    chart = {};
    settings = {};
    resource_paths = {};
}

TEST(ResourceLookup, EmptyBaseIsTheCurrentDirectory) {
    temp_tree tree({"a/KICK.wav"});
    fs::path old = fs::current_path();
    fs::current_path(tree.root);
    // Clears the base directory, so the name is looked up from the working directory set just
    // above, its folder "A" matched to "a" as under any other base.
    resource_paths = {};
    SDL_RWops* rw = resolve_relative_path("A\\kick.wav", SOUND_EXTS);
    // Put back before the ASSERT below, which could leave the test early.
    fs::current_path(old);
    ASSERT_NE(rw, nullptr);
    SDL_RWclose(rw);
}

TEST(ResourceLookup, Utf8Validation) {
    struct row { const char* what; std::string text; bool valid; };
    // The verdict decides whether a name is tried again as CP932, so near misses such as overlong
    // forms and surrogates have to count as invalid, not just plain Shift-JIS.
    const row rows[] = {
        {"ASCII", "kick.wav", true},
        {"two to four bytes", "\xc3\xa9\xe3\x82\xbd\xf0\x9f\x8e\xb5", true},
        {"Shift-JIS", "\x83\x5c", false},
        {"cut short", "\xe3\x82", false},
        {"overlong", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(is_valid_utf8(r.text), r.valid);
    }
    // The byte 0x5C occurs twice here, first as a separator of its own and then as the second byte
    // of a character. The conversion must keep the first and absorb the second, which is why a
    // name has to be converted before it is split into components.
    EXPECT_EQ(cp932_to_utf8("\x89\xb9\\\x83\x5c"), "\xe9\x9f\xb3\\\xe3\x82\xbd");
    // Bytes that are not CP932 either give no value at all, rather than a partly converted name.
    EXPECT_EQ(cp932_to_utf8("\xff\xfe"), std::nullopt);
}

////////////////////////////////////////////////////////////////////////////////
// The folder index against the linear lookup it replaced

// The lookup as it was before the index: every entry of the folder ranked
// against the name, sorted by rank, byte-exact spellings first, then bytes.
struct linear_candidate {
    // 0 for the name itself, case aside, and 1 + k for a match with the k-th fallback extension,
    // so a lower rank is preferred.
    int rank;
    // Covers the whole name at rank 0 but only the stem for a fallback: for "Kick.wav" the entry
    // "Kick.OGG" counts as exact although its extension is in capitals.
    bool byte_exact;
    std::string entry;
    bool operator<(const linear_candidate& b) const {
        // The byte_exact flags are swapped between the two sides on purpose. As false sorts before
        // true, this puts the exact spelling first among equal ranks. The entry text breaks the
        // remaining ties, so distinct entries have one fixed order.
        return std::tie(rank, b.byte_exact, entry) < std::tie(b.rank, byte_exact, b.entry);
    }
};

std::optional<linear_candidate> linear_rank(const std::string& entry, const std::string& name,
                                            ext_list exts) {
    if (strieq(entry, name)) return linear_candidate{0, entry == name, entry};
    // A name without a dot has no stem to extend and can match only as a whole. A dot in first
    // place gives an empty stem, so ".wav" can fall back to an entry that is nothing but an
    // extension, such as ".OGG".
    size_t dot = name.rfind('.');
    if (exts.empty() || dot == std::string::npos) return std::nullopt;
    std::string_view stem = std::string_view(name).substr(0, dot);
    std::string_view e = entry;
    // The entry must be longer than the stem. This keeps the substr calls below within range and
    // leaves at least one character to compare, so an empty string in the extension list never
    // matches.
    if (e.size() <= stem.size() || !strieq(e.substr(0, stem.size()), stem)) return std::nullopt;
    // The first matching extension decides the rank, so a list that repeats one still yields the
    // entry once, at its earliest place.
    for (size_t k = 0; k < exts.size(); ++k)
        if (strieq(e.substr(stem.size()), exts[k]))
            return linear_candidate{1 + static_cast<int>(k), e.substr(0, stem.size()) == stem, entry};
    return std::nullopt;
}

std::vector<std::string> linear_candidates(const std::vector<std::string>& entries,
                                           const std::string& name, ext_list exts) {
    std::vector<linear_candidate> ranked;
    for (const std::string& e : entries)
        if (auto c = linear_rank(e, name, exts)) ranked.push_back(*c);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (const auto& c : ranked) out.push_back(c.entry);
    return out;
}

// The linear lookup of one folder on disk, with the CP932 retry.
std::optional<std::string> linear_find(const std::string& dir, const std::string& name, ext_list exts) {
    // A folder that cannot be listed counts as one without the file.
    auto entries = list_directory(dir);
    if (!entries) return std::nullopt;
    // Walks the candidates in order of preference and passes over those that are not regular
    // files. A directory named like the sound therefore does not hide a fallback behind it.
    auto first_file = [&](const std::string& n) -> std::optional<std::string> {
        for (const std::string& e : linear_candidates(*entries, n, exts))
            if (is_regular_file(dir + "/" + e)) return dir + "/" + e;
        return std::nullopt;
    };
    if (auto found = first_file(name)) return found;
    // The name as written comes first, and only one that is not valid UTF-8 is tried again as
    // CP932. A valid name that is missing ends the search here.
    if (is_valid_utf8(name)) return std::nullopt;
    auto converted = cp932_to_utf8(name);
    return converted ? first_file(*converted) : std::nullopt;
}

// Holds several spellings of the same names, so that rank, exact spelling and byte order each have
// ties to settle, along with near misses such as "kick.w" and "kick.wav.ogg". One name contains a
// backslash and can serve only the comparison in memory.
const std::vector<std::string> INDEX_FOLDER = {
    "kick.wav", "Kick.wav", "KICK.WAV", "kick.OGG", "Kick.ogg", "kick.mp3", "KICK.FLAC", "kick.opus",
    "snare.Wav", "SNARE.ogg", "snare", "SNARE", "a.b.wav", "A.B.Ogg", "a.b", "a.ogg", "back.BMP",
    "Back.png", "back.jpeg", "BACK.JPG", "back.gif", "bg.mpg", "BG.MPG", "x.", "X.wav", ".wav",
    ".OGG", "kick.wav.ogg", "kick.w", "\xe3\x82\xbd.wav", "\xe3\x82\xbd.OGG", "\x83\x5c.wav",
    "\xc3\x89t\xc3\xa9.wav", "\xc3\xa9t\xc3\xa9.wav", "ETE.wav", "ete.ogg",
};

const std::vector<std::string> INDEX_NAMES = {
    "kick.wav", "Kick.wav", "KICK.wav", "kick.ogg", "kick.MP3", "kick.flac", "kick", "kick.",
    "snare.wav", "SNARE.WAV", "snare", "Snare", "a.b.wav", "A.B.mp3", "a.b", "a.wav", "A.bmp",
    "back.bmp", "BACK.png", "back.jpg", "back.jpeg", "Back.Gif", "bg.mpg", "bg.wav", "x.wav",
    "x.", "X", ".wav", ".ogg", "", "kick.wav.wav", "kick.w", "\xe3\x82\xbd.wav", "\x83\x5c.wav",
    "\xc3\xa9t\xc3\xa9.ogg", "\xc3\x89T\xc3\x89.wav", "ete.wav", "Ete.flac", "missing.wav",
};

TEST(FolderIndex, CandidatesInTheLinearLookupsOrder) {
    const folder_index index = make_folder_index(INDEX_FOLDER);
    const ext_list lists[] = {SOUND_EXTS, IMAGE_EXTS, NO_EXTS};
    // Repeats an extension in another case and ends with an empty one. The index must neither list
    // an entry twice for the former nor match anything for the latter, just as linear_rank does.
    static constexpr std::array<const char*, 4> REPEATED = {".ogg", ".OGG", ".wav", ""};
    for (ext_list exts : {lists[0], lists[1], lists[2], ext_list(REPEATED)}) {
        for (const std::string& name : INDEX_NAMES) {
            SCOPED_TRACE(name + " with " + std::to_string(exts.size()) + " extensions");
            // Compares the full lists, not just the first hit, because the lookup moves on to
            // later candidates when an earlier one is no regular file.
            EXPECT_EQ(candidate_entries(index, name, exts), linear_candidates(INDEX_FOLDER, name, exts));
        }
    }
    // The index is the same whatever order the folder lists its entries in.
    std::vector<std::string> reversed(INDEX_FOLDER.rbegin(), INDEX_FOLDER.rend());
    // Written out so that the order is also pinned without the linear lookup. The exact kick.wav
    // leads, then KICK.WAV comes before Kick.wav because capitals have lower byte values. Among
    // the .ogg files kick.OGG is first for its exact stem, and the other extensions follow in list
    // order.
    EXPECT_EQ(candidate_entries(make_folder_index(reversed), "kick.wav", SOUND_EXTS),
              (std::vector<std::string>{"kick.wav", "KICK.WAV", "Kick.wav", "kick.OGG", "Kick.ogg",
                                        "kick.mp3", "KICK.FLAC", "kick.opus"}));
}

// On disk, through the whole lookup (CP932 retry, directories and files of
// the same name skipped): the file the linear lookup opened.
TEST(FolderIndex, FindsWhatTheLinearLookupFound) {
    temp_tree tree({});
    // A name holding a backslash cannot be asked for: it separates components.
    for (const std::string& e : INDEX_FOLDER)
        if (e.find('\\') == std::string::npos) tree.add(e);
    tree.add("Snd.wav/");   // a directory that has a sound's name
    tree.add("snd.OGG");
    // For "Snd.ogg" neither this directory nor snd.OGG is spelled exactly, and this one sorts
    // first by bytes. The lookup has to skip it and go on to the file.
    tree.add("SND.ogg/");
    std::vector<std::string> names = INDEX_NAMES;
    // The last name holds 0x5C, at which find_resource_file splits and linear_find does not. They
    // can still agree because no entry on disk contains that byte, so both have to reach the file
    // through the CP932 retry.
    names.insert(names.end(), {"snd.wav", "SND.WAV", "Snd.ogg", "\x83\x5c.OGG"});
    for (ext_list exts : {ext_list(SOUND_EXTS), ext_list(IMAGE_EXTS), NO_EXTS}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            // Both sides build the path on the same base, so equality covers the spelling of the
            // file found, and also that both find nothing.
            EXPECT_EQ(find_resource_file(tree.base(), name, exts), linear_find(tree.base(), name, exts));
        }
    }
}

} // namespace
