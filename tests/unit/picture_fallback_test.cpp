// The panel's picture falls back from a #BANNER that does not load to the
// #STAGEFILE after it, and the loader says when it has finished with a
// request, loaded or not, so the panel can show the title card.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <SDL.h>

#include "gfx/video.h"
#include "screens/picture_loader.h"
#include "scratch_dir.h"

namespace {

// A w x h BMP of one colour, as a file's bytes.
std::string bmp_bytes(int w, int h) {
    SDL_Surface* img = newsurface(w, h);
    SDL_FillRect(img, nullptr, 0x40c080);
    std::string bytes(static_cast<size_t>(w * h * 4 + 1024), '\0');
    SDL_RWops* rw = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_SaveBMP_RW(img, rw, 0);
    bytes.resize(static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(img);
    return bytes;
}

bool wait_answered() {
    for (int i = 0; i < 500; ++i, SDL_Delay(5))
        if (picture_answered()) return true;
    return false;
}

}  // namespace

TEST(PictureFallback, MissingOrBrokenBannerGivesTheStagePicture) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const scratch_dir scratch("fallback");
    const std::string dir = scratch.str();
    std::ofstream(dir + "/stage.bmp", std::ios::binary) << bmp_bytes(160, 100);
    std::ofstream(dir + "/broken.png", std::ios::binary) << "not a picture";
    start_picture_loader();
    struct row { const char* what; const char* names; int width; };
    const row rows[] = {
        {"a banner naming a missing file", "missing.png\nstage.bmp", 160},
        {"a banner that is no picture", "broken.png\nstage.bmp", 160},
        {"no banner", "\nstage.bmp", 160},
        {"neither loads", "missing.png\nbroken.png", 0},
        {"no names at all", "\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        want_picture(dir, r.names);
        ASSERT_TRUE(wait_answered());
        SDL_Surface* picture = take_picture();
        EXPECT_EQ(picture ? picture->w : 0, r.width);
        if (picture) SDL_FreeSurface(picture);
    }
    stop_picture_loader();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
