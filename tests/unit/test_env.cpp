// Every unit test runs headless: dummy video (else SDL 1.2 falls back to text
// art on the standard output), dummy audio unless a test asks for another,
// and no display, so no dialog or message box can ever open. Each test also
// starts with a console that has no self-overwriting line on it, as a run
// does: a status line that one test left open would otherwise be blanked in
// front of the next test's fatal message or warning. The data folder is a
// temporary one, so no test ever writes the home folder's databases.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace {

struct fresh_console : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { console.line_open = false; }
};

const bool headless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("DISPLAY", "", 1);
    // Named, not made: only a test that opens the databases makes it.
    const char* tmp = std::getenv("TMPDIR");
    const std::string data = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvelle-unit-" + std::to_string(getpid());
    setenv("QUORVELLE_DATA_DIR", data.c_str(), 1);
    // The listeners take ownership of the listener.
    testing::UnitTest::GetInstance()->listeners().Append(new fresh_console);
    return true;
}();

}  // namespace
