#include "velkaro/image/file_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class Sha256 {
public:
    // The library's state of the calling thread goes with the hash: exports hash on worker
    // threads that may still be parked in a pool when the program ends.
    ~Sha256() {
        ctx_.reset();
        OPENSSL_thread_stop();
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
            throw ImageError("SHA-256 is not available");
        }
    }
    void add(const void* data, std::size_t n) {
        if (EVP_DigestUpdate(ctx_.get(), data, n) != 1) throw ImageError("SHA-256 failed");
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &n) != 1) throw ImageError("SHA-256 failed");
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out.push_back(kDigits[digest[i] >> 4]);
            out.push_back(kDigits[digest[i] & 15]);
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
};

}  // namespace

std::string file_sha256(const std::string& path) {
    const std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw ImageError(path + ": " + std::strerror(errno));
    Sha256 sha;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), f.get());
        if (n > 0) sha.add(block.data(), n);
        if (n < block.size()) {
            if (std::ferror(f.get())) throw ImageError(path + ": the file could not be read");
            break;
        }
    }
    return sha.hex();
}

std::string sha256_of(std::string_view bytes) {
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return sha.hex();
}

}  // namespace velkaro
