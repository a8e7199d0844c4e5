// Runs a helper program without a shell: posix_spawn with an argument vector,
// pipes for its input and output, and a wait for its end. No state.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file descriptor closed when it goes out of scope.
struct fd_guard {
    int fd = -1;
    fd_guard() = default;
    explicit fd_guard(int f) : fd(f) {}
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    ~fd_guard() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A spawn file-action list destroyed when it goes out of scope.
struct actions_guard {
    posix_spawn_file_actions_t actions;
    actions_guard() { posix_spawn_file_actions_init(&actions); }
    actions_guard(const actions_guard&) = delete;
    actions_guard& operator=(const actions_guard&) = delete;
    ~actions_guard() { posix_spawn_file_actions_destroy(&actions); }
};

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The input goes into the pipe before the helper starts, so a helper that
// exits without reading it can never raise SIGPIPE here. Whatever does not fit
// the pipe is dropped (the messages sent this way are short).
bool make_input_pipe(std::string_view input, fd_guard& read_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    fd_guard write_end(fds[1]);
    ::fcntl(write_end.fd, F_SETFL, O_NONBLOCK);
    while (!input.empty()) {
        ssize_t n = ::write(write_end.fd, input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> find_in_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return std::nullopt;
    std::string_view dirs = path;
    for (;;) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // An empty entry of PATH means the current directory.
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

std::optional<process_result> run_program(const std::vector<std::string>& argv,
                                          std::string_view input, bool capture_output) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    fd_guard input_read;
    if (!make_input_pipe(input, input_read)) return std::nullopt;
    fd_guard output_read, output_write;
    if (capture_output) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        output_read.fd = fds[0];
        output_write.fd = fds[1];
    }

    actions_guard files;
    posix_spawn_file_actions_adddup2(&files.actions, input_read.fd, 0);
    if (capture_output)
        posix_spawn_file_actions_adddup2(&files.actions, output_write.fd, 1);
    else
        posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &files.actions, nullptr, args.data(), environ) != 0)
        return std::nullopt;
    input_read.reset();
    output_write.reset();  // else the read below never sees the end

    process_result result;
    if (capture_output) result.output = read_all(output_read.fd);
    result.status = wait_for(pid);
    return result;
}
