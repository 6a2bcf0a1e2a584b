/*
 * Checks fill, fill_rect and paste by comparing whole images with a plain inside-or-outside test
 * for each pixel. The target or source comes from numbered, whose pixels all differ at these
 * sizes, so a shifted, skipped or overwritten pixel shows up.
 */
#include "velkaro/image/draw.h"

#include <gtest/gtest.h>

#include "image/numbered_image.h"

namespace velkaro {
namespace {

RgbImage numbered(int w, int h) { return testing::numbered(w, h, 99); }

TEST(Draw, FillColoursEveryPixel) {
    for (const Rgb c : {Rgb{7, 7, 7}, Rgb{1, 2, 3}}) {
        RgbImage img = numbered(5, 4);
        fill(img, c);
        EXPECT_EQ(img, RgbImage(5, 4, c));
    }
}

TEST(Draw, FillRectIncludesBothCornersAndClips) {
    const Rgb c{250, 5, 9};
    struct Case {
        int x0, y0, x1, y1;
    };
    // Corners may lie outside the image and are clipped. A rectangle wholly to the right, or with
    // its corners reversed as in the last case, changes nothing.
    for (const Case r : {Case{1, 1, 3, 2}, Case{0, 0, 0, 0}, Case{-5, -5, 2, 1}, Case{4, 3, 100, 100},
                         Case{-10, 2, 100, 2}, Case{6, 0, 9, 3}, Case{3, 2, 1, 1}}) {
        RgbImage img = numbered(6, 5);
        const RgbImage before = img;
        fill_rect(img, r.x0, r.y0, r.x1, r.y1, c);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
                ASSERT_EQ(img.pixel(x, y), inside ? c : before.pixel(x, y))
                    << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1 << " at " << x << "," << y;
            }
    }
}

TEST(Draw, PasteReplacesAndClipsOnEverySide) {
    const RgbImage src = numbered(3, 2);
    struct Case {
        int x, y;
    };
    // {-3, 0} and {6, 0} place the source just beyond an edge, so no pixel may change.
    for (const Case p : {Case{0, 0}, Case{2, 1}, Case{-2, -1}, Case{5, 4}, Case{-3, 0}, Case{6, 0}, Case{4, -1}}) {
        RgbImage dst(6, 5, Rgb{9, 9, 9});
        paste(dst, src, p.x, p.y);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const int sx = x - p.x, sy = y - p.y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 3 && sy < 2;
                ASSERT_EQ(dst.pixel(x, y), inside ? src.pixel(sx, sy) : (Rgb{9, 9, 9}))
                    << p.x << "," << p.y << " at " << x << "," << y;
            }
    }
}

TEST(Draw, PasteOfAnImageOntoItself) {
    RgbImage img = numbered(4, 4);
    const RgbImage before = img;
    // Source and target overlap. Copying forward in place would read pixels already pasted, and
    // (3, 3) would end up with the old (0, 0) instead of the old (2, 2).
    paste(img, img, 1, 1);
    EXPECT_EQ(img.pixel(1, 1), before.pixel(0, 0));
    EXPECT_EQ(img.pixel(3, 3), before.pixel(2, 2));
    EXPECT_EQ(img.pixel(0, 3), before.pixel(0, 3));
}

}  // namespace
}  // namespace velkaro
