// The select screen's picture thread gives up a slow picture at once when it
// is stopped (leaving the select, or a play starting), instead of finishing
// a decoding of seconds first; and when no thread can start, the select goes
// on without pictures or previews after one warning each.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <SDL.h>
#include <zlib.h>

#include "screens/picture_loader.h"
#include "screens/preview.h"
#include "screens/song_select.h"
#include "screens/select_screen.h"
#include "scratch_dir.h"

namespace {

void put_chunk(std::string& png, const char* kind, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<char>(v >> (8 * k)));
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    png += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 4096 x 4096 PNG of one bit of grey a pixel: a few kilobytes of file, a
// tenth of a second or more of decoding into 64 MiB.
std::string large_png() {
    constexpr uint32_t side = 4096;
    std::string rows;
    for (uint32_t y = 0; y < side; ++y) rows += '\0' + std::string(side / 8, '\x55');
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    const char ihdr[] = {0, 0, 0x10, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0};
    put_chunk(png, "IHDR", std::string(ihdr, sizeof ihdr));
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

} // namespace

TEST(PictureLoader, StoppingGivesUpASlowPicture) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const scratch_dir scratch("slow-picture");
    const std::string dir = scratch.str();
    const std::string png = large_png();
    std::ofstream(dir + "/banner.png", std::ios::binary) << png;

    // The whole decoding, for comparison.
    auto start = std::chrono::steady_clock::now();
    SDL_Surface* whole = decode_picture(png, PICTURE_W, PICTURE_H);
    const auto decoding = std::chrono::steady_clock::now() - start;
    ASSERT_NE(whole, nullptr);
    SDL_FreeSurface(whole);

    start_picture_loader();
    want_picture(dir, "banner.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // into the decoding
    start = std::chrono::steady_clock::now();
    stop_picture_loader();
    const auto stopping = std::chrono::steady_clock::now() - start;
    // Given up, not waited out: a small part of the whole decoding, which a
    // sanitizer or a busy machine stretches as much as the stop.
    EXPECT_LT(stopping, decoding / 4)
        << "the whole decoding takes " << std::chrono::duration_cast<std::chrono::milliseconds>(decoding).count()
        << " ms";
    // The thread starts again for the next pictures.
    start_picture_loader();
    want_picture(dir, "banner.png");
    SDL_Surface* picture = nullptr;
    for (int i = 0; i < 300 && !picture; ++i) {
        picture = take_picture();
        if (!picture) SDL_Delay(10);
    }
    EXPECT_NE(picture, nullptr);
    if (picture) SDL_FreeSurface(picture);
    stop_picture_loader();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// In a child process under a limit of no more processes (as user nobody when
// run as root, whom the limit does not bind): the select's threads cannot
// start, its calls still answer (with no picture), and one warning each says
// so however often they are started again (after every play).
TEST(PictureLoaderLimit, NoThreadLeavesTheSelectWithoutPictures) {
    const scratch_dir scratch("no-thread");
    const std::string dir = scratch.str(), log = dir + "/stderr.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* err = std::freopen(log.c_str(), "w", stderr);
        if (!err) _exit(10);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(11);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(12);
        try {
            std::thread([] {}).join();
            _exit(13);  // the limit does not bind here
        } catch (const std::system_error&) {
        }
        for (int round = 0; round < 3; ++round) {
            start_select_threads();
            want_picture(dir, "banner.png");
            if (take_picture() != nullptr) _exit(14);
            stop_picture_loader();
        }
        stop_preview_thread();
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream in(log);
    std::stringstream err;
    err << in.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status) << ": " << err.str();
    if (WEXITSTATUS(status) == 13) GTEST_SKIP() << "the process limit does not bind this user";
    ASSERT_EQ(WEXITSTATUS(status), 0) << err.str();
    const std::string text = err.str();
    for (const std::string warning : {"shows no pictures: no thread for them", "plays no previews: no thread for them"}) {
        const size_t first = text.find(warning);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "warned more than once: " << text;
    }
}
