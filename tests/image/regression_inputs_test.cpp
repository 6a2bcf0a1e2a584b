// Inputs that once made a decoder misbehave (found by the fuzz targets), kept under
// tests/data/regressions/decode_image/: each is refused with a reason or decoded completely.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

TEST(RegressionInputs, DecodeRefusesOrFillsEveryPixel) {
    codec_init("image_tests");
    const fs::path dir = fs::path(VELKARO_TEST_DATA_DIR) / "regressions" / "decode_image";
    // Without the directory there is nothing to check, so the test is skipped and does not fail.
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        std::optional<RgbImage> first;
        bool refused = false;
        // Each file is decoded twice with different fill bytes. A pixel the decoder leaves
        // unwritten would keep the fill, so the two pictures would differ. Both rounds must also
        // agree on refusing or decoding.
        for (const int fill : {0x00, 0xFF}) {
            set_decode_fill_for_testing(fill);
            try {
                RgbImage img = decode_image(path);
                EXPECT_FALSE(refused) << path << ": refused once, then decoded";
                if (first) {
                    EXPECT_TRUE(img == *first) << path << ": pixels the decoder did not write";
                }
                first = std::move(img);
            } catch (const ImageError& e) {
                refused = true;
                EXPECT_FALSE(first.has_value()) << path << ": decoded once, then refused";
                // Searching backwards from position 0 can match only at the very start, so this
                // asks whether the message begins with the path.
                EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
            }
        }
    }
    // The fill setting outlives the loop, so it is reset for later tests.
    set_decode_fill_for_testing(-1);
}

}  // namespace
}  // namespace velkaro
