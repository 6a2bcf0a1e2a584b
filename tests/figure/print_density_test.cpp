/*
 * Checks how a typed DPI is read and how a density is written into the header of a JPEG held in
 * memory. Text that is not a whole number in range falls back to 300 rather than to the nearest
 * limit. The JPEG cases edit short byte vectors in place, so the indices they read back follow
 * from the segment layout.
 */
#include "velkaro/figure/print_density.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro {
namespace {

TEST(PrintDensity, DpiFieldIsAWholeNumberFrom1To10000) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"300", 300}, {" 600 ", 600}, {"1", 1},     {"10000", 10000}, {"0", 300},
        {"-72", 300}, {"10001", 300}, {"72.5", 300}, {"abc", 300},    {"", 300},
        {"99999999999999999999", 300},
    };
    for (const auto& [text, dpi] : cases) EXPECT_EQ(export_dpi_from_text(text), dpi) << text;
}

TEST(PrintDensity, JfifDensityIsSetOrAdded) {
    // With a JFIF segment (units 0, density 1:1): patched in place.
    std::vector<std::uint8_t> with = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1,
                                      0,    0,    1,    0,    1, 0, 0, 0xFF, 0xD9};
    const std::size_t size = with.size();
    set_jfif_density(with, 600);
    ASSERT_EQ(with.size(), size);
    // Units 1 means dots per inch; the densities after it are big-endian, 600 being 2 x 256 + 88.
    EXPECT_EQ(with[13], 1);
    EXPECT_EQ(with[14] * 256 + with[15], 600);
    EXPECT_EQ(with[16] * 256 + with[17], 600);
    // Without one: a JFIF segment right after SOI.
    std::vector<std::uint8_t> without = {0xFF, 0xD8, 0xFF, 0xDB, 0, 2, 0xFF, 0xD9};
    set_jfif_density(without, 300);
    ASSERT_EQ(without.size(), 8u + 18u);
    EXPECT_EQ(std::string(without.begin() + 6, without.begin() + 10), "JFIF");
    EXPECT_EQ(without[14] * 256 + without[15], 300);
    // The new segment fills bytes 2 to 19, so the old first segment now begins at 20.
    EXPECT_EQ(without[20], 0xFF);
    EXPECT_EQ(without[21], 0xDB);
    // Not a JPEG: untouched.
    std::vector<std::uint8_t> other = {1, 2, 3, 4, 5};
    set_jfif_density(other, 300);
    EXPECT_EQ(other, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace velkaro
