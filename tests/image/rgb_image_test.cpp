#include "velkaro/image/rgb_image.h"

#include <gtest/gtest.h>

#include "image/numbered_image.h"

namespace velkaro {
namespace {

RgbImage numbered(int w, int h) { return testing::numbered(w, h, 7); }

TEST(CropWithBlack, InsideOutsideAndStraddling) {
    const RgbImage src = numbered(4, 3);
    struct Case {
        int x, y, w, h;
    };
    for (const Case c : {Case{0, 0, 4, 3}, Case{1, 1, 2, 2}, Case{-2, -1, 8, 5}, Case{3, 2, 3, 3},
                         Case{10, 10, 2, 2}, Case{4, 0, 1, 3}}) {
        const RgbImage out = crop_with_black(src, c.x, c.y, c.w, c.h);
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const int sx = c.x + x, sy = c.y + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 3;
                EXPECT_EQ(out.pixel(x, y), inside ? src.pixel(sx, sy) : Rgb{})
                    << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(RgbImage, CopyIsDeepAndFillIsUniform) {
    RgbImage a(3, 2, Rgb{9, 8, 7});
    RgbImage b = a;
    b.set_pixel(0, 0, Rgb{1, 2, 3});
    EXPECT_EQ(a.pixel(0, 0), (Rgb{9, 8, 7}));
    EXPECT_EQ(a.pixel(2, 1), (Rgb{9, 8, 7}));
    EXPECT_FALSE(a == b);
}

TEST(RgbImage, LargeImagesAreFilledAndCopiedInFull) {
    // Large enough to be filled in parallel slices; the colour must stay in phase across them.
    const int w = 1999, h = 1601;
    const RgbImage a(w, h, Rgb{10, 20, 30});
    const RgbImage black(w, h);
    const RgbImage copy = a;
    for (const int y : {0, 1, 700, h - 1})
        for (const int x : {0, 1, 1000, w - 1}) {
            ASSERT_EQ(a.pixel(x, y), (Rgb{10, 20, 30})) << x << "," << y;
            ASSERT_EQ(black.pixel(x, y), Rgb{}) << x << "," << y;
        }
    EXPECT_EQ(copy, a);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < a.byte_size(); ++i) wrong += a.data()[i] != (i % 3 == 0 ? 10 : i % 3 == 1 ? 20 : 30);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace velkaro
