// A small HTTP server on 127.0.0.1 for the table tests: answers by path from
// a map the test fills, records each request's head, and can redirect, stay
// silent, or send a body that never ends. One connection at a time on a
// thread of its own; stopped (and joined) when it goes out of scope.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Runs a scripted HTTP peer for the fetch tests. The constructor binds, listens and starts a
// thread; that thread accepts a connection, reads the request head, looks its path up in the map
// and sends the reply found there, or a 404. The map is read without the mutex, so a test may
// change it only between requests, while the recorded heads are shared under the lock. Waits for
// input wake often to look at the stop flag, which lets the destructor join.
struct test_reply {
    enum kind_type { NORMAL, SILENT, ENDLESS };
    int status = 200;
    std::string body;
    std::string location;   // a Location header (with status 30x)
    kind_type kind = NORMAL;
    test_reply(int s = 200, std::string b = "", std::string l = "", kind_type k = NORMAL)
        : status(s), body(std::move(b)), location(std::move(l)), kind(k) {}
};

struct test_server {
    std::map<std::string, test_reply> replies;  // by path; filled before requests are made
    std::vector<std::string> heads;             // the requests seen (read under mutex)
    std::mutex mutex;
    int port = 0;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. If a
    // call fails, port stays 0 and no thread starts, so tests check the port first.
    test_server() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~test_server() {
        stopping = true;
        // Joined before the listener is closed, or the thread could poll a descriptor number
        // already reused elsewhere.
        if (thread.joinable()) thread.join();
        ::close(listener);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return heads;
    }

private:
    // Polls in steps of 20 ms so that stopping is noticed soon. False means the server is
    // stopping, not that the wait timed out.
    bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stopping)
            if (::poll(&p, 1, 20) > 0) return true;
        return false;
    }
    void serve() {
        while (wait_readable(listener)) {
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            ::close(c);
        }
    }
    void answer(int c) {
        std::string head;
        char buffer[4096];
        // A head may arrive in several pieces, so they are gathered until the blank line that ends
        // it.
        while (head.find("\r\n\r\n") == std::string::npos && wait_readable(c)) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(mutex);
            heads.push_back(head);
        }
        const size_t sp = head.find(' ');
        // For "GET /t/ HTTP/1.1" the blanks are at 3 and 7, so this takes 7 - 3 - 1 = 3 characters
        // from 4: "/t/".
        const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        auto found = replies.find(path);
        test_reply r = found != replies.end() ? found->second : test_reply{404, "not here", "", test_reply::NORMAL};
        if (r.kind == test_reply::SILENT) {
            while (!stopping && ::recv(c, buffer, sizeof buffer, MSG_DONTWAIT) != 0) usleep(20000);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
        if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
        // An ENDLESS reply announces no length, so the client can't refuse it up front and has to
        // count what arrives.
        if (r.kind == test_reply::NORMAL) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        out += "\r\n";
        if (r.kind == test_reply::NORMAL) out += r.body;
        if (!send_all(c, out)) return;
        const std::string chunk(65536, ' ');
        while (r.kind == test_reply::ENDLESS && !stopping && send_all(c, chunk)) {}
    }
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error return instead of a SIGPIPE that would end the test program.
    static bool send_all(int c, const std::string& data) {
        for (size_t at = 0; at < data.size();) {
            const ssize_t n = ::send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
};
