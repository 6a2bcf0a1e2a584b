#include "velkaro/figure/filter_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace velkaro {
namespace {

// `size` bytes that end exactly where an unreadable page begins, so that reading one byte past
// them faults.
class GuardedBytes {
  public:
    explicit GuardedBytes(std::size_t size) : size_(size) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t body = (size + page - 1) / page * page;
        length_ = body + page;
        void* m =
            ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<char*>(m);
        ::mprotect(base_ + body, page, PROT_NONE);
        data_ = base_ + body - size;
        std::memset(data_, 'x', size);
    }
    ~GuardedBytes() {
        if (base_ != nullptr) ::munmap(base_, length_);
    }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::size_t size_;
    std::size_t length_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

TEST(FilterStream, ASinkThatFailsEndsTheWriteWithAnError) {
    // Blocks of a whole number of buffers go to the sink without passing through the buffer;
    // the failure of such a block must not be taken for a count.
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    const GuardedBytes block(kBlock);
    ASSERT_NE(block.data(), nullptr);
    struct Case {
        const char* what;
        std::size_t take;  // bytes the sink accepts before it fails
    };
    for (const Case c : {Case{"at once", 0}, Case{"after a part", std::size_t{1} << 20},
                         Case{"later", 3 * kBlock}}) {
        SCOPED_TRACE(c.what);
        std::string got;
        FilterStream stream([&](std::string_view bytes) {
            if (got.size() + bytes.size() > c.take) return false;
            got.append(bytes);
            return true;
        });
        ASSERT_NE(stream.file(), nullptr);
        std::size_t written = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t n = std::fwrite(block.data(), 1, block.size(), stream.file());
            written += n;
            if (n < block.size()) break;
        }
        EXPECT_LT(written, 4 * kBlock);
        EXPECT_NE(std::ferror(stream.file()), 0);
        EXPECT_LE(got.size(), c.take);
        EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
        EXPECT_FALSE(stream.close());
    }
}

TEST(FilterStream, EveryByteReachesTheSinkInOrder) {
    std::string got;
    FilterStream stream([&](std::string_view bytes) {
        got.append(bytes);
        return true;
    });
    ASSERT_NE(stream.file(), nullptr);
    std::string expected;
    // Small writes that stay in the buffer and large ones that pass it.
    for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{3} << 20,
                                std::size_t{5000}, std::size_t{2} << 20}) {
        std::string part(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            part[i] = static_cast<char>((expected.size() + i) * 31 % 251);
        ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), stream.file()), part.size());
        expected += part;
    }
    EXPECT_TRUE(stream.close());
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
}

}  // namespace
}  // namespace velkaro
