#include "velkaro/image/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace velkaro {
namespace {

// The seed fixes the sequence, because the output of mt19937 is laid down by the standard, so a
// failing case can be repeated.
RgbImage random_image(int w, int h, unsigned seed) {
    RgbImage img = RgbImage::uninitialized(w, h);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < img.byte_size(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
    return img;
}

// Smooth content with sharp edges: closer to photographs than noise, and it overshoots.
RgbImage pattern_image(int w, int h) {
    // The loops set each pixel, so nothing of the uninitialized buffer is left. The max(1, w - 1)
    // keeps a picture one column wide from dividing by zero.
    RgbImage img = RgbImage::uninitialized(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>((x * 255) / std::max(1, w - 1)),
                                    static_cast<std::uint8_t>(((x / 7 + y / 5) % 2) * 255),
                                    static_cast<std::uint8_t>((x * y) % 256)});
    return img;
}

// Lanczos kernel with three lobes: sinc(t) * sinc(t / 3), and zero from a distance of 3 on. Zero
// distance is answered separately because sin(0) / 0 would be NaN.
double reference_kernel(double t) {
    t = std::abs(t);
    if (t >= 3.0) return 0.0;
    if (t == 0.0) return 1.0;
    const double a = std::numbers::pi * t;
    return (std::sin(a) / a) * (std::sin(a / 3.0) / (a / 3.0));
}

// Weights of one axis, straight from the definition, as a dense out x in matrix; `first` and
// `last` bound the input pixels that each output pixel reads.
std::vector<std::vector<double>> reference_weights(int in, int out, std::vector<int>& first, std::vector<int>& last) {
    std::vector<std::vector<double>> m(out, std::vector<double>(in, 0.0));
    first.assign(out, 0);
    last.assign(out, 0);
    const double scale = static_cast<double>(in) / out;
    // When shrinking, the kernel widens with the scale so that each input pixel contributes; when
    // enlarging, it keeps its width of 3. For 64 to 16 pixels the scale is 4 and the support 12.
    const double fs = std::max(1.0, scale);
    const double support = 3.0 * fs;
    for (int i = 0; i < out; ++i) {
        // Output pixel centres are mapped into input coordinates. For 64 to 16, output 0 has its
        // centre at 2 and reads inputs 0 up to but not including 14, since the part left of the
        // image is cut off.
        const double c = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::trunc(c - support + 0.5)));
        const int hi = std::min(in, static_cast<int>(std::trunc(c + support + 0.5)));
        first[i] = lo;
        last[i] = hi;
        double sum = 0.0;
        for (int x = lo; x < hi; ++x) sum += m[i][x] = reference_kernel((x - c + 0.5) / fs);
        // Dividing by the sum makes the weights add up to 1 even where the image edge cuts the
        // kernel off. Without it, borders would turn darker or brighter.
        for (int x = lo; x < hi; ++x) m[i][x] /= sum;
    }
    return m;
}

// Width first, then height, all in double; rounded and clamped once at the end.
RgbImage reference_resample(const RgbImage& src, int out_w, int out_h) {
    const int in_w = src.width(), in_h = src.height();
    std::vector<int> x0, x1, y0, y1;
    const auto wx = reference_weights(in_w, out_w, x0, x1);
    const auto wy = reference_weights(in_h, out_h, y0, y1);
    // Keeps the horizontal result unrounded, with in_h rows of out_w pixels. The kernel has
    // negative lobes, so values here may leave 0..255, and clamping them early would change the
    // final result.
    std::vector<double> mid(static_cast<std::size_t>(in_h) * out_w * 3, 0.0);
    for (int y = 0; y < in_h; ++y)
        for (int i = 0; i < out_w; ++i)
            for (int x = x0[i]; x < x1[i]; ++x) {
                for (int c = 0; c < 3; ++c)
                    mid[(static_cast<std::size_t>(y) * out_w + i) * 3 + c] += wx[i][x] * src.row(y)[3 * x + c];
            }
    RgbImage out(out_w, out_h);
    for (int j = 0; j < out_h; ++j)
        for (int i = 0; i < out_w; ++i)
            for (int c = 0; c < 3; ++c) {
                double v = 0.0;
                for (int y = y0[j]; y < y1[j]; ++y)
                    v += wy[j][y] * mid[(static_cast<std::size_t>(y) * out_w + i) * 3 + c];
                // Overshoot at sharp edges is clamped here, after rounding; converting to a byte
                // directly would wrap 260 round to 4.
                out.row(j)[3 * i + c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    return out;
}

// Bytes are promoted to int before subtracting, so the difference can be negative and abs is
// right. The loop runs over the bytes of a, so both images need the same size.
int max_difference(const RgbImage& a, const RgbImage& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.byte_size(); ++i) worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]));
    return worst;
}

struct SizeCase {
    int in_w, in_h, out_w, out_h;
};

TEST(ResampleLanczos, MatchesDoublePrecisionReference) {
    const SizeCase cases[] = {
        {64, 48, 16, 12},   // down
        {37, 23, 100, 61},  // up
        {80, 20, 13, 55},   // width down, height up
        {9, 70, 40, 7},     // width up, height down
        {50, 40, 50, 17},   // width unchanged
        {50, 40, 23, 40},   // height unchanged
        {1, 1, 5, 3},       // one pixel, enlarged
        {1, 30, 4, 1},      // one column
        {30, 1, 1, 4},      // one row
        {33, 17, 1, 1},     // to one pixel
        {8000, 3, 1, 1},    // support far wider than the image
        {3, 8000, 2, 1},
        {97, 50, 399, 206},  // a small panel filling its cell
        {301, 7, 2, 2},
    };
    for (const SizeCase& c : cases) {
        // Noise stresses the arithmetic, while the pattern has the hard edges that cause
        // overshoot. The seed depends on the width, so cases of different width get different
        // noise.
        for (const RgbImage& src : {random_image(c.in_w, c.in_h, 7u + static_cast<unsigned>(c.in_w)),
                                    pattern_image(c.in_w, c.in_h)}) {
            const RgbImage want = reference_resample(src, c.out_w, c.out_h);
            // Both the kernels this processor picks and the portable ones.
            for (const RgbImage& got : {resample_lanczos(src, c.out_w, c.out_h),
                                        detail::resample_lanczos_portable(src, c.out_w, c.out_h)}) {
                ASSERT_EQ(got.width(), c.out_w);
                ASSERT_EQ(got.height(), c.out_h);
                // A tolerance of 1 lets a value close to one half round the other way than in the
                // reference.
                EXPECT_LE(max_difference(got, want), 1)
                    << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
            }
        }
    }
}

TEST(ResampleLanczos, LargeImagesAcrossThreadBandsMatchReference) {
    // Big enough to be split between threads; the reference is dense, so one axis stays small.
    const RgbImage src = random_image(600, 300, 3);
    // The sizes cover narrowing both axes, narrowing one while stretching the other, and a pass in
    // which the width does not change.
    for (const SizeCase c : {SizeCase{600, 300, 41, 290}, SizeCase{600, 300, 8, 700},
                             SizeCase{600, 300, 600, 123}}) {
        const RgbImage want = reference_resample(src, c.out_w, c.out_h);
        EXPECT_LE(max_difference(resample_lanczos(src, c.out_w, c.out_h), want), 1) << c.out_w << "x" << c.out_h;
        EXPECT_LE(max_difference(detail::resample_lanczos_portable(src, c.out_w, c.out_h), want), 1)
            << c.out_w << "x" << c.out_h;
    }
    // Tall and narrow: many bands per thread.
    const RgbImage tall = random_image(130, 2000, 4);
    EXPECT_LE(max_difference(resample_lanczos(tall, 100, 1500), reference_resample(tall, 100, 1500)), 1);
}

TEST(ResampleLanczos, PlainAndProcessorKernelsGiveTheSamePixels) {
    // The kernels this processor picks against the plain loops, byte for byte: a figure must
    // not depend on the machine that made it. Reductions and enlargements of both axes, tap
    // lists that end past the row, rows split between threads, and tall kernels.
    const SizeCase cases[] = {
        {64, 48, 16, 12},   {37, 23, 100, 61},   {80, 20, 13, 55},   {9, 70, 40, 7},
        {50, 40, 23, 40},   {50, 40, 50, 17},    {1, 1, 5, 3},       {33, 17, 1, 1},
        {301, 7, 2, 2},     {97, 50, 399, 206},  {600, 300, 41, 290}, {600, 300, 8, 700},
        {4032, 30, 1080, 9}, {130, 2000, 100, 1500}, {2000, 40, 3, 40},
    };
    for (const SizeCase& c : cases) {
        for (const RgbImage& src : {random_image(c.in_w, c.in_h, 11u + static_cast<unsigned>(c.in_h)),
                                    pattern_image(c.in_w, c.in_h)}) {
            EXPECT_EQ(resample_lanczos(src, c.out_w, c.out_h),
                      detail::resample_lanczos_portable(src, c.out_w, c.out_h))
                << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
        }
    }
}

TEST(ResampleLanczos, RegionIsReadInPlaceWithTheSamePixelsAsACopy) {
    // Regions inside the picture, at its edges, and reaching outside it (black there).
    const RgbImage src = random_image(301, 203, 11);
    struct Case {
        int x, y, w, h, out_w, out_h;
    };
    // {-20, -5, ...} begins outside the top left corner, and {280, 190, 60, 40} runs to 340 x 230
    // in a picture of 301 x 203. Two cases keep one or both sizes unchanged.
    const Case cases[] = {
        {0, 0, 301, 203, 40, 27},  {10, 7, 150, 90, 37, 200}, {250, 150, 51, 53, 9, 9},
        {0, 100, 301, 1, 20, 3},   {100, 0, 1, 203, 1, 50},   {-20, -5, 100, 80, 33, 33},
        {280, 190, 60, 40, 17, 11}, {40, 40, 120, 60, 120, 60}, {40, 40, 120, 60, 120, 17},
    };
    for (const Case& c : cases) {
        // The reference is a real copy with black around it. The comparison is exact, so the
        // region has to be filtered as if its border were the image's edge, with no pixels of src
        // beyond it leaking in.
        const RgbImage want =
            resample_lanczos(crop_with_black(src, c.x, c.y, c.w, c.h), c.out_w, c.out_h);
        EXPECT_EQ(resample_lanczos_region(src, c.x, c.y, c.w, c.h, c.out_w, c.out_h), want)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " -> " << c.out_w << "x" << c.out_h;
    }
}

TEST(ResampleLanczos, ConstantImageStaysConstant) {
    const Rgb colour{200, 17, 255};
    const RgbImage src(123, 77, colour);
    // Only the output sizes are used here; the zeros for the input are never read. Equality is
    // exact, so the weights must not drift from a sum of 1 by enough to move a component by one.
    for (const SizeCase c : {SizeCase{0, 0, 1, 1}, SizeCase{0, 0, 500, 3}, SizeCase{0, 0, 9, 400},
                             SizeCase{0, 0, 61, 38}, SizeCase{0, 0, 123, 1000}}) {
        EXPECT_EQ(resample_lanczos(src, c.out_w, c.out_h), RgbImage(c.out_w, c.out_h, colour))
            << c.out_w << "x" << c.out_h;
        EXPECT_EQ(detail::resample_lanczos_portable(src, c.out_w, c.out_h), RgbImage(c.out_w, c.out_h, colour))
            << c.out_w << "x" << c.out_h;
    }
}

TEST(ResampleLanczos, SameSizeIsAnExactCopy) {
    const RgbImage src = random_image(31, 19, 5);
    EXPECT_EQ(resample_lanczos(src, 31, 19), src);
}

TEST(ResampleLanczos, OneAxisUnchangedKeepsThatAxisExact) {
    // A single-row image stretched only vertically repeats the row exactly.
    const RgbImage row = random_image(57, 1, 9);
    // There is a single input row, so after normalization it has weight 1 for each output row, and
    // the width needs no filtering.
    const RgbImage tall = resample_lanczos(row, 57, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 57; ++x) ASSERT_EQ(tall.pixel(x, y), row.pixel(x, 0)) << x << "," << y;
}

TEST(ResampleLanczos, RejectsEmptyTargetsAndSources) {
    const RgbImage src(4, 4);
    // Zero and negative target sizes, like a source without pixels, are reported as ImageError and
    // do not yield an empty image.
    EXPECT_THROW(resample_lanczos(src, 0, 4), ImageError);
    EXPECT_THROW(resample_lanczos(src, 4, -1), ImageError);
    EXPECT_THROW(resample_lanczos(RgbImage{}, 4, 4), ImageError);
}

TEST(ResampleNearest, WholeFactorsMakeBlocksAndRegionsOutsideAreBlack) {
    const RgbImage src = random_image(7, 5, 11);
    for (int k : {1, 2, 3, 8}) {
        const RgbImage out = resample_nearest(src, 7 * k, 5 * k);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixel(x, y), src.pixel(x / k, y / k)) << "factor " << k << " at " << x << "," << y;
    }
    // A region reaching past the picture: its pixels where they are, black beyond.
    const RgbImage region = resample_nearest_region(src, 5, -1, 4, 3, 12, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            const int sx = 5 + x / 3, sy = -1 + y / 3;
            const Rgb want = sx < 7 && sy >= 0 ? src.pixel(sx, sy) : Rgb{0, 0, 0};
            ASSERT_EQ(region.pixel(x, y), want) << x << "," << y;
        }
    }
    EXPECT_THROW(resample_nearest(src, 0, 3), ImageError);
}

}  // namespace
}  // namespace velkaro
