// Data made to break the decoder and the display mapping: windows wider than a double holds,
// more channels than a picture may have, samples of kinds not read, pictures one pixel wide,
// crops far larger than their picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "image/stack_files.h"
#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/display.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/resample.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing::Samples;
using testing::StackTiff;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

using HostileData = testing::StackFiles;

fs::path regression(const char* name) {
    return fs::path(VELKARO_TEST_DATA_DIR) / "regressions" / "decode_image" / name;
}

std::string refusal(const std::string& path) {
    try {
        (void)decode_image(path);
    } catch (const ImageError& e) {
        return e.what();
    }
    return "decoded";
}

TEST(HostileWindows, OnlyWindowsOfAFiniteWidthAreUsable) {
    struct Case {
        double start, end;
        bool usable;
    };
    const Case cases[] = {
        {0, 255, true},         {-1e300, 1e300, true}, {-kMax / 2, kMax / 2, true}, {5, 5, false},
        {9, 3, false},          {-1e308, 1e308, false}, {-kMax, kMax, false},       {0, kInf, false},
        {-kInf, 0, false},      {kNaN, 1, false},       {0, kNaN, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_usable_window(c.start, c.end), c.usable) << c.start << ", " << c.end;
}

TEST(HostileWindows, LevelsStayInTheTableWhateverTheWindow) {
    const DisplayWindow windows[] = {{-1e308, 1e308}, {-kMax, kMax}, {-kInf, kInf}, {0, kInf},
                                     {kNaN, kNaN},    {1e308, -1e308}, {-kMax / 2, kMax / 2}};
    const double values[] = {0, 1, -1, 65535, kMax, -kMax, kInf, -kInf, kNaN};
    const double gammas[] = {1.0, 0.1, 10.0, kNaN, kInf, -1};
    for (const DisplayWindow& w : windows)
        for (const double v : values)
            for (const double g : gammas)
                for (const bool invert : {false, true}) {
                    const int level = display_level(v, w, g, invert);
                    EXPECT_GE(level, 0) << w.start << " " << w.end << " v " << v << " g " << g << " " << invert;
                    EXPECT_LE(level, 255) << w.start << " " << w.end << " v " << v << " g " << g << " " << invert;
                }
}

// Each pixel as the rule says, one display_level per sample: the oracle for every path of
// map_planes (tables of every value, sample by sample, one channel or several).
RgbImage by_the_rule(const std::vector<SamplePlane>& planes, const DisplaySettings& s) {
    RgbImage out(planes.front().width(), planes.front().height());
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            Rgb c{0, 0, 0};
            for (std::size_t k = 0; k < planes.size() && k < s.channels.size(); ++k) {
                const ChannelDisplay& d = s.channels[k];
                if (!d.active || !d.window) continue;
                c = add_colors(c, channel_colors(d)[static_cast<std::size_t>(
                                      display_level(planes[k].value(x, y), *d.window, d.gamma, d.invert))]);
            }
            out.set_pixel(x, y, c);
        }
    return out;
}

TEST(HostileWindows, SmallAndLargePlanesMapByTheSameRule) {
    // 100 pixels are mapped sample by sample, 300 x 300 through a colour for every value.
    for (const int side : {10, 300}) {
        for (const SampleType type : {SampleType::u8, SampleType::u16, SampleType::f32}) {
            std::vector<SamplePlane> planes;
            for (int c = 0; c < 2; ++c) {
                SamplePlane p(side, side, type);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) p.set_value(x, y, ((x * 37 + y * 101 + c * 7) * 97) % 4000);
                planes.push_back(std::move(p));
            }
            for (const DisplayWindow w : {DisplayWindow{100, 3000}, DisplayWindow{-1e308, 1e308},
                                          DisplayWindow{kNaN, 5}, DisplayWindow{2000, 1000}}) {
                DisplaySettings one = default_display(2, 1, type);
                one.channels[0].window = w;
                one.channels[0].gamma = 0.7;
                one.channels[0].invert = true;
                one.channels[1].active = false;
                EXPECT_TRUE(map_planes(planes, one) == by_the_rule(planes, one)) << side << " alone " << w.start;
                DisplaySettings both = one;
                both.channels[1].active = true;
                both.channels[1].window = DisplayWindow{0, 4000};
                EXPECT_TRUE(map_planes(planes, both) == by_the_rule(planes, both)) << side << " both " << w.start;
            }
        }
    }
}

TEST_F(HostileData, AWindowTooWideInTheFileIsLeftOutAndTheAutomaticOneShown) {
    // Found by fuzzing: min=-1e+308 max=1e+308 in an ImageJ description crashed the mapping.
    const std::string path = regression("tiff_imagej_window_too_wide.tif").string();
    const ImageInfo info = read_image_info(path);
    ASSERT_FALSE(info.picture);
    EXPECT_FALSE(info.layout.hints[0].window.has_value());
    const RgbImage img = decode_image(path);
    EXPECT_EQ(img.width(), info.width);

    // The same through the private tags, made here.
    StackTiff t;
    t.pages.push_back(testing::page_of_values(8, 8, Samples::u16, testing::nuclei_values(8, 8, 3)));
    t.description = testing::imagej_description(1, 1, 1);
    testing::imagej_metadata({{-kMax, kMax}}, {}, t.imagej_data, t.imagej_counts);
    const std::string own = write("ranges.tif", t);
    EXPECT_FALSE(read_image_info(own).layout.hints[0].window.has_value());
    EXPECT_NO_THROW((void)decode_image(own));
}

TEST_F(HostileData, RefusalsNameTheCause) {
    // More channels than a picture may have: as samples of one page and as an ImageJ stack.
    StackTiff samples;
    samples.pages.push_back(testing::blank_page(1, 1, Samples::u16, kMaxChannels + 1));
    samples.pages[0].photometric = 1;
    StackTiff stack;
    for (int i = 0; i <= kMaxChannels; ++i) stack.pages.push_back(testing::blank_page(1, 1, Samples::u16));
    stack.description = testing::imagej_description(kMaxChannels + 1, 1, 1);
    StackTiff most;  // exactly the limit opens
    most.pages.push_back(testing::blank_page(2, 2, Samples::u16, kMaxChannels));
    most.pages[0].photometric = 1;
    EXPECT_EQ(refusal(write("most.tif", most)), "decoded");

    // Sample kinds that are not read: made from a 16-bit page by changing its directory.
    const auto with_sample_kind = [&](const std::string& name, std::uint16_t bits, std::uint16_t format) {
        StackTiff t;
        t.pages.push_back(testing::blank_page(4, 4, Samples::u16));
        std::vector<std::uint8_t> bytes = testing::write_stack_tiff(t);
        const auto patch = [&](std::uint16_t tag, std::uint16_t value) {
            for (std::size_t i = 8; i + 12 <= bytes.size(); i += 2) {
                if (bytes[i] == (tag & 0xFF) && bytes[i + 1] == (tag >> 8) && bytes[i + 2] == 3 && bytes[i + 4] == 1) {
                    bytes[i + 8] = static_cast<std::uint8_t>(value);
                    bytes[i + 9] = static_cast<std::uint8_t>(value >> 8);
                    return;
                }
            }
            FAIL() << "no tag " << tag;
        };
        patch(258, bits);
        patch(339, format);
        const std::string path = (dir_ / name).string();
        testing::write_file(path, bytes);
        return path;
    };

    struct Case {
        std::string path;
        std::string wanted;
    };
    const std::string channels = "channels; pictures of more than " + std::to_string(kMaxChannels) + " channels are not opened";
    const Case cases[] = {
        {write("samples.tif", samples), std::to_string(kMaxChannels + 1) + " " + channels},
        {write("stack.tif", stack), std::to_string(kMaxChannels + 1) + " " + channels},
        {regression("tiff_1x1_4096_samples.tif").string(), "4096 " + channels},
        {regression("tiff_474_bytes_9787_samples.tif").string(), "9787 " + channels},
        {regression("tiff_f64_samples.tif").string(), "64-bit floating-point numbers, a kind of sample that is not supported"},
        {regression("tiff_complex64_samples.tif").string(), "complex numbers, a kind of sample that is not supported"},
        {with_sample_kind("half.tif", 16, 3), "16-bit floating-point numbers, a kind of sample"},
        {with_sample_kind("u64.tif", 64, 1), "64-bit integers, a kind of sample"},
        {(dir_ / std::string("a\0b.tif", 7)).string(), "/a\\x00b.tif: a file name cannot hold a NUL character"},
    };
    for (const Case& c : cases) {
        const std::string why = refusal(c.path);
        EXPECT_NE(why.find(c.wanted), std::string::npos) << c.wanted << "\n  got: " << why;
        EXPECT_EQ(why.find('\0'), std::string::npos) << why;
        // Reading the header alone says the same.
        try {
            (void)read_image_info(c.path);
            ADD_FAILURE() << c.wanted << ": the header was read";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), why);
        }
        if (c.wanted.find("kind of sample") != std::string::npos) {
            // So does the size alone, which opens nothing but the header's first directory.
            try {
                (void)image_size(c.path);
                ADD_FAILURE() << c.wanted << ": the size was read";
            } catch (const ImageError& e) {
                EXPECT_NE(std::string(e.what()).find(c.wanted), std::string::npos) << e.what();
            }
        }
    }
}

TEST_F(HostileData, APictureOnePixelWideAndTallDecodesEveryRow) {
    // Taller than many strips of rows; each sample is its own row number.
    const int h = 70001;
    StackTiff t;
    t.pages.push_back(testing::blank_page(1, h, Samples::u16));
    for (int y = 0; y < h; ++y) t.pages[0].set(0, y, 0, y % 65536);
    const std::string path = write("narrow.tif", t);
    const ImageInfo info = read_image_info(path);
    const PlaneSet planes = read_planes(path, info, 0, 0);
    ASSERT_EQ(planes.channels[0].height(), h);
    for (int y = 0; y < h; y += 997) ASSERT_EQ(planes.channels[0].value(0, y), y % 65536) << y;
    EXPECT_EQ(planes.channels[0].value(0, h - 1), (h - 1) % 65536);

    // The same height in 8 bits, read row by row as the export reads it.
    StackTiff grey;
    grey.pages.push_back(testing::blank_page(1, h, Samples::u8));
    for (int y = 0; y < h; ++y) grey.pages[0].set(0, y, 0, y % 251);
    std::unique_ptr<RowReader> rows = open_image_rows(write("narrow8.tif", grey));
    for (int y = 0; y < h; ++y) ASSERT_EQ(rows->row(y)[0], y % 251) << y;
}

TEST_F(HostileData, CropsFarBeyondThePictureGiveBlackAroundTheSamePixels) {
    StackTiff t;
    t.pages.push_back(testing::page_of_values(24, 20, Samples::u16, testing::nuclei_values(24, 20, 5)));
    const std::string path = write("small.tif", t);
    const DisplaySettings display = default_display(1, 1, SampleType::u16);
    const std::array<int, 4> crops[] = {{-30, -10, 90, 70}, {10, 5, 400, 300}, {-500, -500, 100, 100}, {3, 4, 10, 10}};
    for (const auto& crop : crops) {
        const RgbImage whole = load_panel_picture(path, crop, display);
        std::unique_ptr<RowReader> rows = open_panel_rows(path, crop, display);
        ASSERT_EQ(rows->width(), crop[2]);
        ASSERT_EQ(rows->height(), crop[3]);
        for (int y = 0; y < crop[3]; ++y) {
            ASSERT_EQ(std::memcmp(rows->row(y), whole.row(y), whole.stride()), 0) << crop[0] << "," << crop[1] << " row " << y;
        }
    }

    // Resampling a region that reaches beyond its picture reads black there, as a cut-out would.
    RgbImage picture(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            picture.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 12), 77});
    const std::array<int, 6> regions[] = {{-40, -40, 120, 100, 60, 50}, {20, 10, 300, 200, 30, 20},
                                          {-900, 5, 1000, 10, 100, 1}, {-5, -5, 40, 40, 40, 40}};
    for (const auto& r : regions) {
        const RgbImage want = resample_lanczos(crop_with_black(picture, r[0], r[1], r[2], r[3]), r[4], r[5]);
        EXPECT_TRUE(resample_lanczos_region(picture, r[0], r[1], r[2], r[3], r[4], r[5]) == want) << r[0] << "," << r[1];
    }
}

TEST(HostilePlanes, APlaneBeyondTheStackIsSaid) {
    ImageInfo info;
    info.picture = false;
    info.layout.slices = 5;
    info.layout.frames = 1;
    struct Case {
        int z, t;
        std::string said;
    };
    const Case cases[] = {
        {4, 0, ""},
        {5, 0, "z 6 is beyond the 5 slices of the picture; slice 5 is shown."},
        {999999999, 0, "z 1000000000 is beyond the 5 slices of the picture; slice 5 is shown."},
        {std::numeric_limits<int>::max() - 1, 2,
         "z 2147483647 is beyond the 5 slices of the picture; slice 5 is shown. t 3 is beyond the 1 frame of "
         "the picture; frame 1 is shown."},
    };
    for (const Case& c : cases) EXPECT_EQ(plane_beyond_file(DisplaySettings{c.z, c.t, {}}, info), c.said) << c.z;
}

TEST(HostileTexts, TextsAreCutWhereACharacterEnds) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string kept;
    };
    const Case cases[] = {
        {"10 \u00b5m", 200, "10 \u00b5m"},
        {"10 \u00b5m", 4, "10 \u00b5"},
        {"10 \u00b5m", 3, "10 "},
        {"\xf0\x9f\x94\xac scope", 1, "\xf0\x9f\x94\xac"},
        {"\x80\x80" "ab", 1, "\x80\x80" "a"},  // stray continuation bytes go with what they follow
        {"\xff\xfe", 1, "\xff"},
        {std::string(5000000, 'W'), kMaxTextChars, std::string(kMaxTextChars, 'W')},
    };
    for (const Case& c : cases) EXPECT_EQ(first_chars(c.text, c.max), c.kept) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace velkaro
