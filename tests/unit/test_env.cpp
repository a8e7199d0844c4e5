// Every unit test runs headless: dummy video (else SDL 1.2 falls back to text
// art on the standard output), dummy audio unless a test asks for another,
// and no display, so no dialog or message box can ever open.
#include <cstdlib>

namespace {
const bool headless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("DISPLAY", "", 1);
    return true;
}();
}
