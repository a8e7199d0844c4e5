// Preview music of the song select: which file is a song's preview, when the
// selection's moves start and stop it, and the preview found, decoded on its
// thread and played on the dummy audio driver, for a song with one, one
// without, and a chart naming a file outside its folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "screens/preview.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

TEST(Preview, NameFromTheChartsPreviewCommand) {
    struct row { const char* text; std::optional<std::string> name; };
    const std::vector<row> rows = {
        {"#TITLE x\n#PREVIEW preview_a.ogg\n#00111:01\n", "preview_a.ogg"},
        {"  #preview\tsnd/pre.wav \r\n", "snd/pre.wav"},
        {"#PREVIEW one.wav\n#PREVIEW two.wav\n", "two.wav"},   // the last wins, as headers go
        {"#PREVIEWX a.wav\n", std::nullopt},                   // another command
        {"#PREVIEW\n#PREVIEW    \n", std::nullopt},
        {"#TITLE no preview\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(preview_name_in_chart(r.text), r.name);
    }
    EXPECT_TRUE(preview_name_is_inside("pre.wav"));
    EXPECT_TRUE(preview_name_is_inside("sound/pre..wav"));
    EXPECT_TRUE(preview_name_is_inside("../other/pre.wav"));  // shared by the difficulty folders
    EXPECT_FALSE(preview_name_is_inside("../../other/pre.wav"));
    // Backslashes count as separators too: one folder down and three up ends two above the start,
    // as far out as the ../../ name. The dots in pre..wav are part of a name and move nowhere.
    EXPECT_FALSE(preview_name_is_inside("sound\\..\\..\\..\\pre.wav"));
    EXPECT_FALSE(preview_name_is_inside("/etc/passwd"));
    EXPECT_FALSE(preview_name_is_inside(""));
}

TEST(Preview, FirstFileNamedPreviewWithASoundExtension) {
    // The first match in list order wins, not the first by name, and letter case is ignored in
    // both the name and the extension.
    EXPECT_EQ(preview_entry({"song.bms", "Preview_B.OGG", "preview_a.wav", "bg.wav"}), "Preview_B.OGG");
    EXPECT_EQ(preview_entry({"preview.txt", "preview.png", "previewtrack.flac"}), "previewtrack.flac");
    EXPECT_EQ(preview_entry({"my_preview.wav", "PREVIEW"}), std::nullopt);
    EXPECT_EQ(preview_entry({}), std::nullopt);
}

TEST(Preview, StartsAfterTheDelayOnASongAndStopsWhenTheSelectionLeavesIt) {
    preview_tracker t;
    struct step { const char* what; std::string song; int64_t at; preview_step_action action; };
    // One tracker runs through all the steps, so each depends on those before it. b is left after
    // 100 ms, before it was asked for, so moving on to c has nothing to stop; c's delay counts
    // from its own landing at 5200.
    const std::vector<step> steps = {
        {"lands on a", "/lib/a", 1000, PREVIEW_KEEP},
        {"not yet", "/lib/a", 1000 + PREVIEW_DELAY_MS - 1, PREVIEW_KEEP},
        {"the delay passed", "/lib/a", 1000 + PREVIEW_DELAY_MS, PREVIEW_ASK},
        {"asked once", "/lib/a", 5000, PREVIEW_KEEP},
        {"moves to b", "/lib/b", 5100, PREVIEW_STOP},
        {"passes b before its delay", "/lib/c", 5200, PREVIEW_KEEP},
        {"stays on c", "/lib/c", 5200 + PREVIEW_DELAY_MS, PREVIEW_ASK},
        {"nothing selected", "", 6000, PREVIEW_STOP},
        {"nothing has no preview", "", 9000, PREVIEW_KEEP},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(preview_step(t, s.song, s.at), s.action);
    }
}

namespace {

// A 16-bit mono WAV of a tone.
void write_tone(const fs::path& path, int rate, int frames) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f << "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus 2 bytes a frame. 4410 frames give 8820 bytes of data and a
    // size of 8856.
    u32(36 + static_cast<uint32_t>(frames) * 2);
    f << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(static_cast<uint32_t>(rate)), u32(static_cast<uint32_t>(rate) * 2), u16(2), u16(16);
    f << "data";
    u32(static_cast<uint32_t>(frames) * 2);
    // A square wave that changes sign every 50 frames, so 441 Hz at a rate of 44100.
    for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>((i / 50) % 2 ? 8000 : -8000));
}

struct preview_fixture : testing::Test {
    scratch_dir scratch{"preview"};
    fs::path dir = scratch.path;
    void SetUp() override {
        for (const char* song : {"named", "found", "silent", "outside", "bmson"}) fs::create_directories(dir / "lib" / song);
        write_tone(dir / "lib" / "named" / "tune.wav", 44100, 4410);
        std::ofstream(dir / "lib" / "named" / "a.bms") << "#TITLE named\n#PREVIEW tune.ogg\n";  // found as .wav
        write_tone(dir / "lib" / "found" / "PREVIEW.wav", 22050, 2205);
        std::ofstream(dir / "lib" / "found" / "a.bms") << "#TITLE found\n";
        std::ofstream(dir / "lib" / "silent" / "a.bms") << "#TITLE silent\n";
        write_tone(dir / "lib" / "secret.wav", 44100, 4410);
        // This is where ../../secret.wav leads from lib/outside, and lib/secret.wav is the target
        // of the link below. Both files exist with a tone in them, so silence for that song means
        // a refusal and not a missing file.
        write_tone(dir / "secret.wav", 44100, 4410);
        // Two folders above the chart's: out of its package.
        std::ofstream(dir / "lib" / "outside" / "a.bms") << "#PREVIEW ../../secret.wav\n";
        fs::create_symlink(dir / "lib" / "secret.wav", dir / "lib" / "outside" / "preview.wav");
        write_tone(dir / "lib" / "bmson" / "clip.wav", 44100, 4410);
        // Tries two things at once: an upper-case extension on the chart, and a clip named .ogg
        // that exists as .wav.
        std::ofstream(dir / "lib" / "bmson" / "a.BMSON")
            << R"({"version": "1.0.0", "info": {"init_bpm": 120, "preview_music": "clip.ogg"}})";
        ASSERT_TRUE(open_preview_sound());
        start_preview_thread();
    }
    void TearDown() override {
        // The reverse of SetUp: the thread is stopped before the sound is closed.
        stop_preview_thread();
        close_preview_sound();
    }
    // Follows the song from now_ms until the thread has answered for it (at
    // most 2 s of real time); whether its preview sounded.
    bool sounds(const std::string& song, int64_t& now_ms, const std::string& chart = "a.bms") {
        const std::string folder = (dir / "lib" / song).string();
        // 400 turns of 5 ms make the 2 s, while now_ms gains up to 20 s. It is the caller's clock
        // that moves, so the next song starts from a later time.
        for (int i = 0; i < 400; ++i, now_ms += 50) {  // the clock runs ahead of real time
            follow_preview(folder, folder + "/" + chart, now_ms);
            if (preview_playing()) return true;
            bool answered = false;
            {
                // ready_for and wanted are shared with the preview thread. The braces give the
                // lock back before follow_preview runs again.
                std::lock_guard lock(previews.mutex);
                answered = !previews.wanted.empty() && previews.ready_for == previews.wanted;
            }
            if (answered) {
                // The answer may have come after the follow at the top of this turn, so one more
                // follow lets it take effect before the result is read.
                follow_preview(folder, folder + "/" + chart, now_ms);
                return preview_playing();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

}  // namespace

TEST_F(preview_fixture, PlaysTheNamedOrFoundFileAndNothingElse) {
    int64_t now = 0;
    const std::string named = (dir / "lib" / "named").string();
    follow_preview(named, named + "/a.bms", now);
    follow_preview(named, named + "/a.bms", now + PREVIEW_DELAY_MS - 1);
    EXPECT_FALSE(preview_playing()) << "before its delay";
    EXPECT_TRUE(sounds("named", now)) << "#PREVIEW, found under another extension";
    // sounds leaves now at the time of its last follow, so this shows that the preview did not
    // start early.
    EXPECT_GE(now, PREVIEW_DELAY_MS);
    EXPECT_TRUE(sounds("found", now)) << "a file named preview in the folder";
    EXPECT_FALSE(sounds("silent", now)) << "a song without a preview";
    EXPECT_FALSE(sounds("outside", now)) << "a name or a link leading out of the folder";
    EXPECT_TRUE(sounds("bmson", now, "a.BMSON")) << "a bmson chart's preview_music";
    std::lock_guard lock(previews.mutex);
    // Five songs were followed, and the two silent ones are expected in the count as well.
    EXPECT_GE(previews.decoded, 5u);
}
