// Paths filled and stroked into pictures: whole-pixel shapes exactly, partial pixels by how much
// of them is covered, the same pixels whatever bands the picture is drawn in.
#include "velkaro/image/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkaro {
namespace {

const Rgb kWhite{255, 255, 255};
const Rgb kBlue{0, 0, 255};

// How much of each pixel is the colour (0 to 1), from the red channel over white.
double covered(const RgbImage& img, int x, int y) { return (255 - img.pixel(x, y).r) / 255.0; }

double total_cover(const RgbImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) sum += covered(img, x, y);
    return sum;
}

TEST(Paths, FillCoversWhatThePathCovers) {
    struct Case {
        const char* name;
        Path path;
        double area;
    };
    const Case cases[] = {
        {"a rectangle on whole pixels", Path().rect(10, 5, 30, 12), 360},
        {"a rectangle on half pixels", Path().rect(10.5, 5.5, 30, 12), 360},
        {"a triangle", Path().move_to(5, 5).line_to(45, 5).line_to(5, 35).close(), 600},
        {"a circle of four arcs", Path().ellipse(30, 20, 15, 15), M_PI * 225},
        {"an open contour is filled closed", Path().move_to(5, 5).line_to(45, 5).line_to(5, 35), 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbImage img(60, 40, kWhite);
        fill_path(img, 0, c.path, kBlue);
        EXPECT_NEAR(total_cover(img), c.area, c.area * 0.01);
    }
    // Whole pixels are wholly the colour, and nothing beside them is touched.
    RgbImage img(60, 40, kWhite);
    fill_path(img, 0, Path().rect(10, 5, 30, 12), kBlue);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool in = x >= 10 && x < 40 && y >= 5 && y < 17;
            ASSERT_EQ(img.pixel(x, y), in ? kBlue : kWhite) << x << "," << y;
        }
    }
    // Half a pixel each side: the edge pixels half covered.
    RgbImage half(60, 40, kWhite);
    fill_path(half, 0, Path().rect(10.5, 5.5, 30, 12), kBlue);
    EXPECT_NEAR(covered(half, 10, 10), 0.5, 0.02);
    EXPECT_NEAR(covered(half, 20, 10), 1.0, 1e-9);
    EXPECT_NEAR(covered(half, 10, 5), 0.25, 0.02);
}

TEST(Paths, StrokesFollowTheirWidthCapsAndClosing) {
    // A line 3 wide with flat ends along row 20.5: rows 19 to 21, columns 10 to 49.
    RgbImage line(60, 40, kWhite);
    StrokeStyle butt{3, LineJoin::miter, LineCap::butt};
    stroke_path(line, 0, Path().move_to(10, 20.5).line_to(50, 20.5), butt, kBlue);
    EXPECT_NEAR(total_cover(line), 120, 1.0);
    EXPECT_EQ(line.pixel(10, 19), kBlue);
    EXPECT_EQ(line.pixel(49, 21), kBlue);
    EXPECT_EQ(line.pixel(9, 20), kWhite);
    EXPECT_EQ(line.pixel(30, 18), kWhite);
    // Round ends reach half the width beyond.
    RgbImage round(60, 40, kWhite);
    stroke_path(round, 0, Path().move_to(10, 20.5).line_to(50, 20.5), StrokeStyle{3, LineJoin::round, LineCap::round},
                kBlue);
    EXPECT_GT(covered(round, 9, 20), 0.5);

    // A closed triangle has its third side; the open one has not.
    const auto triangle = [](bool closed) {
        Path p;
        p.move_to(10, 10).line_to(50, 10).line_to(10, 30);
        if (closed) p.close();
        RgbImage img(60, 40, kWhite);
        stroke_path(img, 0, p, StrokeStyle{2, LineJoin::miter, LineCap::butt}, kBlue);
        return img;
    };
    EXPECT_GT(covered(triangle(true), 10, 20), 0.9);
    EXPECT_EQ(covered(triangle(false), 9, 20), 0.0);
    // Strokes that cross cover a pixel once.
    RgbImage cross(60, 40, kWhite);
    Path x;
    x.move_to(10, 20.5).line_to(50, 20.5).move_to(30.5, 5).line_to(30.5, 35);
    stroke_path(cross, 0, x, StrokeStyle{3, LineJoin::miter, LineCap::butt}, kBlue);
    EXPECT_NEAR(total_cover(cross), 120 + 90 - 9, 1.5);
}

TEST(Paths, BandsGiveTheSamePixelsAsTheWholePicture) {
    Path shape;
    shape.ellipse(31.3, 27.7, 20.2, 14.9).move_to(5, 50).cubic_to(20, 10, 40, 80, 58, 12);
    const StrokeStyle style{2.5, LineJoin::round, LineCap::round};
    RgbImage whole(64, 64, kWhite);
    fill_path(whole, 0, shape, kBlue);
    stroke_path(whole, 0, shape, style, Rgb{255, 0, 0});
    for (const int rows : {1, 7, 16}) {
        RgbImage banded(64, 64, kWhite);
        for (int y0 = 0; y0 < 64; y0 += rows) {
            const int h = std::min(rows, 64 - y0);
            RgbImage band(64, h, kWhite);
            fill_path(band, y0, shape, kBlue);
            stroke_path(band, y0, shape, style, Rgb{255, 0, 0});
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < 64; ++x) banded.set_pixel(x, y0 + r, band.pixel(x, r));
        }
        EXPECT_TRUE(banded == whole) << rows << " rows a band";
    }
}

TEST(Paths, WideAndFarPicturesAndPathsOutsideThem) {
    // Wider than one pass of the rasteriser: a rectangle across the seam is whole.
    RgbImage wide(40000, 3, kWhite);
    fill_path(wide, 0, Path().rect(100, 0, 30000, 3), kBlue);
    for (int x = 0; x < 40000; ++x) {
        ASSERT_EQ(wide.pixel(x, 1), x >= 100 && x < 30100 ? kBlue : kWhite) << x;
    }
    // Far outside, or not numbers at all: nothing drawn, nothing broken.
    RgbImage img(20, 20, kWhite);
    fill_path(img, 0, Path().rect(1e6, 1e6, 10, 10), kBlue);
    fill_path(img, 0, Path().rect(NAN, 0, 10, 10), kBlue);
    stroke_path(img, 0, Path().move_to(0, 0).line_to(10, 10), StrokeStyle{0}, kBlue);
    stroke_path(img, 0, Path(), StrokeStyle{2}, kBlue);
    EXPECT_TRUE(img == RgbImage(20, 20, kWhite));
}

}  // namespace
}  // namespace velkaro
