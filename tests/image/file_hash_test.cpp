// SHA-256 of bytes and of files: the published vectors, a file read in several blocks, and the
// reason when a file cannot be read.
#include "velkaro/image/file_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

TEST(FileHash, PublishedVectorsAndFilesOfManyBlocks) {
    EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velkaro_hash_" + std::to_string(::getpid()) + ".bin");
    std::string bytes;
    for (long long i = 0; i < 2500000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 251));
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(file_sha256(path.string()), sha256_of(bytes));
    std::filesystem::remove(path);
    try {
        file_sha256(path.string());
        ADD_FAILURE() << "a missing file has no hash";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
}

}  // namespace
}  // namespace velkaro
