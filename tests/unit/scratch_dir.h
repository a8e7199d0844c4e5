// A folder of one test's own in the temporary folder: made fresh, and
// removed with everything in it when the object ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

struct scratch_dir {
    std::filesystem::path path;

    // quorvelle-NAME-XXXXXX in the temporary folder; a test that cannot have
    // one fails at once.
    explicit scratch_dir(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("quorvelle-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the scratch folder " + pattern);
        path = pattern;
    }
    ~scratch_dir() {
        namespace fs = std::filesystem;
        // A test may take its own rights away from a folder inside (to make
        // a write fail): they are given back first, links left alone.
        std::error_code walk, ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(path, walk), end; !walk && it != end; it.increment(walk))
            if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string str() const { return path.string(); }

    // How many entries directly inside have names starting with prefix.
    int count_starting(const std::string& prefix) const {
        int n = 0;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(path, ignored))
            n += e.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    }
};
