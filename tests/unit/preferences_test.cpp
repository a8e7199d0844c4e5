// The remembered choices: kept across opens, absent in a fresh folder, and a
// damaged file moved aside with the defaults used.
#include <gtest/gtest.h>


#include <cstdlib>
#include <fstream>
#include <string>

#include "library/preferences.h"
#include "scratch_dir.h"

namespace {

// Points the data folder variable at this test's scratch folder and closes the preferences on both
// sides of the test, so that nothing opened under one test's folder is still in use for the next.
struct prefs_fixture : testing::Test {
    scratch_dir scratch{"prefs"};
    // Must stay below scratch, as members are initialised in the order they are declared.
    std::string dir = scratch.str();
    void SetUp() override {
        setenv("QUORVELLE_DATA_DIR", dir.c_str(), 1);
        close_prefs();
    }
    void TearDown() override {
        close_prefs();
    }
    int files_starting(const std::string& prefix) const { return scratch.count_starting(prefix); }
};

TEST_F(prefs_fixture, ValuesAreKeptAcrossOpensAndReplaced) {
    EXPECT_FALSE(pref_get("gauge"));
    ASSERT_TRUE(pref_set("gauge", "hard"));
    ASSERT_TRUE(pref_set("gauge", "ex-hard"));
    ASSERT_TRUE(pref_set("quote's \"key\"", "日本語"));
    close_prefs();
    EXPECT_EQ(pref_get("gauge"), "ex-hard");
    EXPECT_EQ(pref_get("quote's \"key\""), "日本語");
    EXPECT_FALSE(pref_get("missing"));
}

TEST_F(prefs_fixture, DamagedFileIsMovedAsideAndDefaultsUsed) {
    std::ofstream(dir + "/prefs.db", std::ios::binary) << std::string(4096, 'x');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pref_get("gauge"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_EQ(files_starting("prefs.db.corrupt-"), 1);
    // A write that holds across a close shows that a working file took the damaged one's place.
    EXPECT_TRUE(pref_set("gauge", "easy"));
    close_prefs();
    EXPECT_EQ(pref_get("gauge"), "easy");
}

}  // namespace
