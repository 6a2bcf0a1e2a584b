// Resampling straight from a picture's rows: the same pixels as from the whole picture, each
// source row asked for once and in order.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "velkaro/image/resample.h"
#include "velkaro/image/row_reader.h"

namespace velkaro {
namespace {

RgbImage noisy(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>((x * 7 + y) & 255),
                                 static_cast<std::uint8_t>(rng() % 64)});
    return img;
}

// Rows of an image, failing the test when a row is asked for twice or out of order.
class CheckedRows : public RowReader {
public:
    explicit CheckedRows(const RgbImage& img) : img_(img) {}
    int width() const override { return img_.width(); }
    int height() const override { return img_.height(); }
    const std::uint8_t* row(int y) override {
        EXPECT_GT(y, last_) << "rows asked for out of order";
        last_ = y;
        ++asked_;
        return img_.row(y);
    }
    int asked() const { return asked_; }

private:
    const RgbImage& img_;
    int last_ = -1;
    int asked_ = 0;
};

TEST(ResampleRows, SamePixelsAsTheWholePictureReadInOrderOnce) {
    struct Case {
        int in_w, in_h, out_w, out_h;
    };
    const Case cases[] = {{900, 700, 160, 124}, {70, 50, 640, 457}, {333, 41, 64, 7},
                          {500, 400, 500, 200}, {500, 400, 120, 400}, {1, 600, 1, 3},
                          {640, 480, 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in_w) + "x" + std::to_string(c.in_h) + " -> " +
                     std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        const RgbImage src = noisy(c.in_w, c.in_h, static_cast<unsigned>(c.in_w + c.out_h));
        CheckedRows rows(src);
        const RgbImage got = resample_lanczos(rows, c.out_w, c.out_h);
        EXPECT_TRUE(got == resample_lanczos(src, c.out_w, c.out_h));
        EXPECT_LE(rows.asked(), c.in_h);
    }
}

TEST(ResampleRows, ADecoderFailureReachesTheCaller) {
    const RgbImage src = noisy(300, 300, 1);
    CroppedRows failing(300, 300, std::nullopt, [&src](int y) -> const std::uint8_t* {
        if (y == 150) throw ImageError("p.jpg: the JPEG data could not be decoded");
        return src.row(y);
    });
    EXPECT_THROW(resample_lanczos(failing, 100, 100), ImageError);
}

TEST(CroppedRows, RegionsReachingPastThePictureAreBlackThere) {
    const auto src = std::make_shared<const RgbImage>(noisy(40, 30, 2));
    for (const ImageRegion r : {ImageRegion{5, 6, 20, 10}, ImageRegion{-5, -3, 50, 40}, ImageRegion{35, 25, 10, 10},
                             ImageRegion{100, 0, 4, 4}, ImageRegion{0, -10, 40, 5}}) {
        const RgbImage want = crop_with_black(*src, r[0], r[1], r[2], r[3]);
        const auto rows = image_rows(src, r);
        ASSERT_EQ(rows->width(), r[2]);
        for (int y = 0; y < r[3]; ++y) {
            ASSERT_TRUE(std::equal(want.row(y), want.row(y) + want.stride(), rows->row(y)))
                << r[0] << "," << r[1] << " row " << y;
        }
    }
}

}  // namespace
}  // namespace velkaro
