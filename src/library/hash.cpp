// SHA-256 and MD5 of a file's bytes through OpenSSL's EVP interface.
#include "library/hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

namespace {

struct md_ctx_free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using md_ctx = std::unique_ptr<EVP_MD_CTX, md_ctx_free>;

// Writes the high four bits of each byte first, so 0xAF gives 10 then 15, "af".
std::string hex(const unsigned char* p, unsigned n) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (unsigned i = 0; i < n; ++i) {
        s += DIGITS[p[i] >> 4];
        s += DIGITS[p[i] & 15];
    }
    return s;
}

// Any OpenSSL failure gives an empty string, which hash_bytes and sha256_of pass on as it is.
std::string digest(const EVP_MD* md, std::string_view bytes) {
    md_ctx ctx(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &n) != 1)
        return {};
    // EVP_DigestFinal_ex has set n to the digest's length: 32 bytes for SHA-256 make 64 digits, 16
    // for MD5 make 32.
    return hex(out, n);
}

struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

}  // namespace

file_hashes hash_bytes(std::string_view bytes) {
    return {digest(EVP_sha256(), bytes), digest(EVP_md5(), bytes)};
}

std::string sha256_of(std::string_view bytes) { return digest(EVP_sha256(), bytes); }

std::optional<std::string> read_file_bytes(const std::string& path, size_t limit) {
    // O_NONBLOCK matters before the type check below: opening a FIFO that has no writer would
    // otherwise block right here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // Made only once fd is valid; it closes the descriptor on every return below.
    fd_closer closer{fd};
    struct stat st {};
    // Only regular files: a FIFO or device named like a chart must not hang the scan.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > limit)
        return std::nullopt;
    std::string bytes;
    // The size checked against limit fixes the buffer, so bytes appended to the file meanwhile are
    // not read.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;  // the file shrank while read: what is there
        done += static_cast<size_t>(got);
    }
    // Cuts off the zero bytes left by resize when the file ended early.
    bytes.resize(done);
    return bytes;
}

std::optional<file_hashes> hash_file(const std::string& path) {
    const std::optional<std::string> bytes = read_file_bytes(path, MAX_LIBRARY_CHART_BYTES);
    if (!bytes) return std::nullopt;
    return hash_bytes(*bytes);
}
