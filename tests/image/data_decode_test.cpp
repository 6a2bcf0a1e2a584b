// Decoding that keeps the data: deep samples, channels and every plane of a stack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "support/calibrated_tiff.h"
#include "image/stack_files.h"
#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing::Samples;
using testing::StackTiff;
using testing::TiffPageData;

using DataDecode = testing::StackFiles;

// A page whose every sample tells where it came from: page * 1000 + x + 10 * y (+ sample * 100).
TiffPageData numbered_page(int w, int h, Samples type, int page, int samples = 1) {
    // The number makes a wrong page, channel or offset visible in a single comparison: page 26
    // holds 26012 at (2, 1), and sample 2 of page 1 holds 1254 at (4, 5).
    TiffPageData p = testing::blank_page(w, h, type, samples);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < samples; ++s) p.set(x, y, s, page * 1000 + s * 100 + x + 10 * y);
    return p;
}

// The share of pixels at or beyond the ends of a window.
double saturated_share(const SamplePlane& p, const DisplayWindow& w) {
    // A plane without pixels would give 0 / 0 at the end, so callers pass a plane that has
    // samples. Width and height are multiplied as doubles, which keeps the product out of int
    // range trouble.
    std::uint64_t n = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const double v = p.value(x, y);
            // The ends are inclusive: a sample equal to start or end has already reached the limit
            // of the display range and counts as saturated.
            if (v <= w.start || v >= w.end) ++n;
        }
    return static_cast<double>(n) / (static_cast<double>(p.width()) * p.height());
}

TEST_F(DataDecode, TwelveBitCameraPictureGetsAVisibleAutomaticWindow) {
    const int w = 640, h = 480;
    StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 7)));
    const std::string path = write("camera.tif", t);

    const ImageInfo info = read_image_info(path);
    // One grey channel is not enough to be a picture: 16-bit samples make the file data, which is
    // shown through a window.
    EXPECT_FALSE(info.picture);
    EXPECT_EQ(info.type, SampleType::u16);
    EXPECT_EQ(info.layout.channels, 1);
    const PlaneSet planes = read_planes(path, info, 0, 0);
    ASSERT_EQ(planes.channels.size(), 1u);
    // Every sample exactly as written.
    const std::vector<double> values = testing::nuclei_values(w, h, 7);
    // The strides visit 13 rows and 23 columns, 299 samples spread over the plane. The check
    // relies on nuclei_values giving the same list for the same size and seed, since it is called
    // once for the file and once here.
    for (int y = 0; y < h; y += 37)
        for (int x = 0; x < w; x += 29)
            ASSERT_EQ(planes.channels[0].value(x, y), values[static_cast<std::size_t>(y * w + x)]);

    const DisplaySettings d = default_display_of(info, planes);
    // The window is optional and is dereferenced on the next line, so its absence has to stop the
    // test.
    ASSERT_TRUE(d.channels[0].window);
    // Of 307200 pixels, about 1075 may lie at or beyond the window's ends; the tolerance admits
    // roughly 922 to 1228.
    EXPECT_NEAR(saturated_share(planes.channels[0], *d.channels[0].window), 0.0035, 0.0005);
    const RgbImage img = decode_image(path);
    // Ties the two routes together: decoding the file directly must equal mapping its planes
    // through the default display.
    EXPECT_EQ(img, map_planes(planes.channels, d));
    // Visible: the nuclei are bright, and the picture is several times brighter than
    // the samples' high bytes (what an 8-bit conversion keeps) would make it.
    double mean = 0, high_bytes = 0;
    std::vector<int> levels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both totals stay sums over the same pixels, so comparing them at the end is the same
            // as comparing averages.
            mean += img.pixel(x, y).g;
            high_bytes += static_cast<int>(planes.channels[0].value(x, y)) >> 8;
            levels.push_back(img.pixel(x, y).g);
        }
    // Only the element at the 99th percentile is needed, index 304128 of 307200. nth_element puts
    // there what a full sort would, and leaves the rest merely partitioned around it.
    std::nth_element(levels.begin(), levels.begin() + levels.size() * 99 / 100, levels.end());
    EXPECT_GE(levels[levels.size() * 99 / 100], 100);  // high bytes: at most 15
    EXPECT_GT(mean, 5 * high_bytes);
}

// 50 x 40 float samples rising from -1.5 in steps of 0.01, row by row.
StackTiff float_ramp() {
    // The index x + 50 * y runs from 0 to 1999, so the samples go from -1.5 up to 18.49, with
    // negative and fractional values that an integer conversion would lose.
    TiffPageData p = testing::blank_page(50, 40, Samples::f32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) p.set(x, y, 0, -1.5 + 0.01 * (x + 50 * y));
    StackTiff t;
    t.pages.push_back(p);
    return t;
}

TEST_F(DataDecode, FloatSamplesAreKept) {
    const std::string path = write("float.tif", float_ramp());
    const ImageInfo info = read_image_info(path);
    EXPECT_EQ(info.type, SampleType::f32);
    const PlaneSet planes = read_planes(path, info, 0, 0);
    // Pixel (7, 3) has index 7 + 150 = 157 and so the value 0.07. The comparison is made in float
    // because the file stores 32-bit samples, which cannot hold the double exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(planes.channels[0].value(7, 3)), static_cast<float>(-1.5 + 0.01 * 157));
    // -1.5 has an exact binary form, so the minimum can be compared without a rounding allowance.
    EXPECT_DOUBLE_EQ(planes.histograms[0].min, static_cast<float>(-1.5));
    // Neither all black nor all white: the window follows the data.
    const RgbImage img = decode_image(path);
    EXPECT_LT(img.pixel(0, 0).r, 10);
    EXPECT_GT(img.pixel(49, 39).r, 245);
    // Pixel (25, 20) has index 1025 of 1999, about 51 percent of the way up the ramp, so a linear
    // window puts it near mid-grey.
    EXPECT_NEAR(img.pixel(25, 20).r, 128, 8);
}

TEST_F(DataDecode, SixteenBitColourIsThreeLinkedChannels) {
    TiffPageData p = numbered_page(30, 20, Samples::u16, 1, 4);
    p.alpha = 1;  // RGBA: the alpha sample is no channel
    StackTiff t;
    t.pages.push_back(p);
    const std::string path = write("rgba16.tif", t);
    const ImageInfo info = read_image_info(path);
    EXPECT_FALSE(info.picture);
    EXPECT_TRUE(info.rgb);
    ASSERT_EQ(info.layout.channels, 3);
    const PlaneSet planes = read_planes(path, info, 0, 0);
    // The terms are page 1, sample 2, x = 4 and y = 5. Reading the third channel shows that the
    // samples of a pixel are separated with the right stride of four, alpha included.
    EXPECT_EQ(planes.channels[2].value(4, 5), 1000 + 200 + 4 + 50);
    const DisplaySettings d = default_display_of(info, planes);
    EXPECT_EQ(d.channels[0].lut, ChannelLut(NamedLut::red));
    EXPECT_EQ(d.channels[2].lut, ChannelLut(NamedLut::blue));
    EXPECT_EQ(d.channels[0].window, d.channels[2].window);  // one window keeps the balance
}

TEST_F(DataDecode, HyperstackShowsTheChosenPlane) {
    // 3 channels x 5 slices x 2 frames, pages in ImageJ's order (channel fastest).
    StackTiff t;
    t.description = testing::imagej_description(3, 5, 2);
    // 3 x 5 x 2 needs exactly 30 pages, and each page carries its own number in its samples.
    for (int page = 0; page < 30; ++page) t.pages.push_back(numbered_page(24, 16, Samples::u16, page));
    const std::string path = write("hyper.tif", t);
    const ImageInfo info = read_image_info(path);
    EXPECT_EQ(info.layout.source, StackSource::imagej);
    EXPECT_EQ(info.layout.channels, 3);
    EXPECT_EQ(info.layout.slices, 5);
    EXPECT_EQ(info.layout.frames, 2);
    // The three planes are the very first, one inside the second frame, and the last slice of the
    // first frame, so that mixing up slice and frame would give a wrong page.
    for (const auto& [z, tt] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{4, 0}}) {
        const PlaneSet planes = read_planes(path, info, z, tt);
        ASSERT_EQ(planes.channels.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            // Channels vary fastest, then slices, then frames. For z = 3, t = 1 and c = 2 this is
            // (5 + 3) * 3 + 2 = 26, so the sample at (2, 1) must be 26012.
            const int page = (tt * 5 + z) * 3 + c;
            EXPECT_EQ(planes.channels[static_cast<std::size_t>(c)].value(2, 1), page * 1000 + 12) << z << " " << tt << " " << c;
        }
    }
    // Slice 5 of the first frame would compute to page 15, which exists but belongs to the second
    // frame. Each index therefore has to be checked against its own range, not just the resulting
    // page against the file.
    EXPECT_THROW(read_planes(path, info, 5, 0), ImageError);
    EXPECT_THROW(read_planes(path, info, 0, 2), ImageError);

    // The default is the middle slice of the first frame, channels red, green, blue.
    const PanelSource source = load_panel_source(path);
    // Indices start at 0, so the middle of five slices is 5 / 2 = 2.
    EXPECT_EQ(source.planes->z, 2);
    EXPECT_EQ(source.planes->t, 0);
    const DisplaySettings d = default_display_of(source);
    EXPECT_EQ(d.channels[1].lut, ChannelLut(NamedLut::green));
    // Another slice replaces the planes, and only them.
    const PanelSource later = with_plane(source, path, 4, 1);
    EXPECT_EQ(later.planes->z, 4);
    // Slice 4 of frame 1 starts at page (5 + 4) * 3 = 27, so channel 0 holds 27012 at (2, 1).
    EXPECT_EQ(later.planes->channels[0].value(2, 1), ((1 * 5 + 4) * 3) * 1000 + 12);
    EXPECT_EQ(later.info, source.info);
}

TEST_F(DataDecode, OmeTiffChannelsInTheirColours) {
    // OME stores a colour as a signed 32-bit RGBA number: 16711935 is 0x00FF00FF, opaque green,
    // and -16711681 is 0xFF00FFFF, opaque magenta.
    StackTiff t;
    // Two channels, 2 slices, Z fastest: pages c0z0, c0z1, c1z0, c1z1. Green and magenta.
    t.description = testing::ome_description(2, 2, 1, "XYZCT", {16711935, -16711681});
    // Every page gets a seed of its own, 10 to 13, so that taking the wrong page changes the
    // expected pixels.
    for (int page = 0; page < 4; ++page) {
        t.pages.push_back(testing::page_of_values(64, 48, Samples::u16,
                                                  testing::nuclei_values(64, 48, 10 + static_cast<unsigned>(page))));
    }
    const std::string path = write("two.ome.tif", t);
    const ImageInfo info = read_image_info(path);
    ASSERT_EQ(info.layout.source, StackSource::ome);
    // With Z fastest, channel 1 begins after both slices of channel 0, at page 2. An order with
    // channels fastest would give page 1 instead.
    EXPECT_EQ(info.layout.at(1, 0, 0).page, 2u);
    const PlaneSet planes = read_planes(path, info, 1, 0);  // the default: the later of two
    const RgbImage img = decode_image(path);
    // Each channel gets a window from its own histogram, unlike the colour channels of an RGB
    // image, which share one.
    const DisplayWindow w0 = automatic_window(histogram_of(planes.channels[0]));
    const DisplayWindow w1 = automatic_window(histogram_of(planes.channels[1]));
    for (int y = 0; y < 48; y += 5)
        for (int x = 0; x < 64; x += 3) {
            const auto g = static_cast<std::uint8_t>(display_level(planes.channels[0].value(x, y), w0, 1, false));
            const auto m = static_cast<std::uint8_t>(display_level(planes.channels[1].value(x, y), w1, 1, false));
            // Green fills only the middle component and magenta only the outer two, so the sum
            // never mixes the channels and each can be checked separately.
            ASSERT_EQ(img.pixel(x, y), add_colors({0, g, 0}, {m, 0, m})) << x << "," << y;
        }
}

TEST_F(DataDecode, EightBitPicturesStayPictures) {
    StackTiff grey, rgb;
    grey.pages.push_back(numbered_page(20, 10, Samples::u8, 0));
    rgb.pages.push_back(numbered_page(20, 10, Samples::u8, 0, 3));
    // Grey and colour run through the same checks; the last member of each tuple is the number of
    // channels expected.
    for (const auto& [name, t, channels] : {std::tuple{"grey.tif", grey, 1}, std::tuple{"rgb.tif", rgb, 3}}) {
        const std::string path = write(name, t);
        const ImageInfo info = read_image_info(path);
        EXPECT_TRUE(info.picture) << name;
        EXPECT_EQ(info.layout.channels, channels) << name;
        // Its channels, when a display change asks for them, are the picture's own bytes.
        const RgbImage img = decode_image(path);
        const PlaneSet planes = read_planes(path, info, 0, 0);
        ASSERT_EQ(planes.channels.size(), static_cast<std::size_t>(channels));
        // The last channel is the only one for grey and blue for colour. Comparing with b fits
        // both, because a grey picture has equal components.
        EXPECT_EQ(planes.channels.back().value(3, 2), img.pixel(3, 2).b);
        const PanelSource source = load_panel_source(path);
        const DisplaySettings identity = default_display_of(source);
        EXPECT_TRUE(is_picture_identity(info, identity));
        // The region sticks out by two columns on the left and, with rows 3 to 12 of a picture 10
        // high, by three rows at the bottom. Both margins must come out black.
        EXPECT_EQ(display_region(source, identity, -2, 3, 10, 10), crop_with_black(img, -2, 3, 10, 10));
        // Adjusted, a picture maps its own channels, from the reduced copy while dragging.
        const PanelSource adjustable = with_picture_planes(source);
        // The planes and the reduced copy must both be present before the preview and display
        // calls below use them.
        ASSERT_TRUE(adjustable.planes && adjustable.preview);
        DisplaySettings brighter = identity;
        // A window ending at 100 brightens the samples, so the result has to differ from the
        // untouched picture.
        for (ChannelDisplay& c : brighter.channels) c.window = DisplayWindow{0, 100};
        // The left side has its planes attached and the right side does not, yet both must give
        // the same pixels. A 20 x 10 picture is expected back at full size, unlike the 1500 x 900
        // one in a later test, whose preview is halved.
        EXPECT_EQ(preview_region(adjustable, brighter, 0, 0, 20, 10), display_region(source, brighter, 0, 0, 20, 10));
        EXPECT_NE(display_region(adjustable, brighter, 0, 0, 20, 10), img);
        // The identity through the mapping gives the same bytes.
        EXPECT_EQ(map_planes(planes.channels, identity), img) << name;
    }
}

TEST_F(DataDecode, EightBitStackIsData) {
    StackTiff t;
    for (int page = 0; page < 3; ++page) {
        TiffPageData p = testing::blank_page(8, 8, Samples::u8);
        // i fills the page row by row, and the largest value, 80 + 63 = 143 on the third page,
        // still fits in 8 bits.
        for (int i = 0; i < 64; ++i) p.set(i % 8, i / 8, 0, 40 * page + i);
        t.pages.push_back(p);
    }
    const std::string path = write("stack8.tif", t);
    const ImageInfo info = read_image_info(path);
    // The samples are 8-bit, but three pages make the file a stack, and a stack is data rather
    // than a picture.
    EXPECT_FALSE(info.picture);
    EXPECT_EQ(info.layout.slices, 3);
    const RgbImage img = decode_image(path);  // the middle page, as it is
    // Pixel (5, 2) has i = 2 * 8 + 5 = 21 and the middle page adds 40, giving 61. No window
    // stretches the value on the way.
    EXPECT_EQ(img.pixel(5, 2), (Rgb{40 + 21, 40 + 21, 40 + 21}));
}

// Three pages of 16 x 16, the third one's samples said to lie past the end of the file.
std::vector<std::uint8_t> third_page_beyond_the_file() {
    StackTiff t;
    for (int page = 0; page < 3; ++page) t.pages.push_back(numbered_page(16, 16, Samples::u16, page));
    std::vector<std::uint8_t> bytes = testing::write_stack_tiff(t);
    // The third page's strip offset points past the end of the file.
    const std::size_t page_bytes = 16 * 16 * 2;
    std::size_t third = 0;
    for (std::size_t i = 8; i + 12 <= bytes.size(); i += 2) {
        if (bytes[i] == 17 && bytes[i + 1] == 1 && bytes[i + 2] == 4) {  // tag 273, LONG
            const std::uint32_t at = bytes[i + 8] | (bytes[i + 9] << 8) | (bytes[i + 10] << 16) |
                                     (static_cast<std::uint32_t>(bytes[i + 11]) << 24);
            if (at > 2 * page_bytes) third = i + 8;
        }
    }
    EXPECT_GT(third, 0u);
    if (third > 0) bytes[third + 3] = 0x7F;
    return bytes;
}

TEST_F(DataDecode, ADamagedPageIsRefusedWhenItIsRead) {
    const std::string path = (dir_ / "damaged.tif").string();
    testing::write_file(path, third_page_beyond_the_file());
    const ImageInfo info = read_image_info(path);
    ASSERT_EQ(info.layout.slices, 3);
    EXPECT_EQ(read_planes(path, info, 0, 0).channels[0].value(1, 1), 11);
    try {
        read_planes(path, info, 2, 0);
        FAIL() << "a page beyond the file was read";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("incomplete"), std::string::npos) << e.what();
    }
}

TEST_F(DataDecode, AFileChangedSinceItsHeaderWasReadIsRefused) {
    StackTiff t;
    t.pages.push_back(numbered_page(16, 16, Samples::u16, 0));
    const std::string path = write("changing.tif", t);
    const ImageInfo info = read_image_info(path);
    // The second page changes the file while info still describes the old one. Plane 0, 0 exists
    // in both, so the refusal comes from the mismatch and not from an index out of range.
    t.pages.push_back(numbered_page(16, 16, Samples::u16, 1));
    write("changing.tif", t);
    EXPECT_THROW(read_planes(path, info, 0, 0), ImageError);
}

TEST_F(DataDecode, CropsAndPreviewsComeFromTheSameMapping) {
    const int w = 1500, h = 900;
    StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 3)));
    const std::string path = write("big.tif", t);
    const PanelSource source = load_panel_source(path);
    // The size is large enough for the reduced copy to be half as wide and high; the preview sizes
    // checked below depend on this factor.
    ASSERT_EQ(source.preview_factor, 2);
    DisplaySettings d = default_display_of(source);
    // A colour table and a gamma other than the default make sure that crops and previews apply
    // the whole display, not just the window.
    d.channels[0].lut = NamedLut::hot;
    d.channels[0].gamma = 0.7;
    const RgbImage whole = display_region(source, d, 0, 0, w, h);
    const RgbImage part = display_region(source, d, 100, 50, 300, 200);
    // Mapping only the requested region must equal cutting it out of the fully mapped picture, so
    // no step may depend on which region was asked for.
    EXPECT_EQ(part, crop_with_black(whole, 100, 50, 300, 200));
    // Beyond the picture it is black, even for an inverted table.
    d.channels[0].invert = true;
    // The region starts 5 pixels before the bottom right corner: its pixels 0 to 4 lie inside the
    // picture and 5 to 9 outside, so (2, 2) is data and (7, 7) is padding.
    const RgbImage edge = display_region(source, d, w - 5, h - 5, 10, 10);
    EXPECT_EQ(edge.pixel(7, 7), (Rgb{0, 0, 0}));
    EXPECT_NE(edge.pixel(2, 2), (Rgb{0, 0, 0}));
    // The preview maps the reduced copy of the same region.
    const RgbImage preview = preview_region(source, d, 100, 50, 300, 200);
    EXPECT_EQ(preview.width(), 150);
    EXPECT_EQ(preview.height(), 100);
    // load_panel_picture is the export's door: the same pixels for the same display.
    d.channels[0].invert = false;
    // The inversion is switched off first because part was made without it.
    EXPECT_EQ(load_panel_picture(path, std::array<int, 4>{100, 50, 300, 200}, d), part);
}

// The most common microscopy figure: one file, the same crop, a different channel in each
// panel. A crop of some channels is the crop of those channels mapped whole, for data and for
// an 8-bit colour picture, also where the crop reaches beyond the picture.
TEST_F(DataDecode, ACropShowingSomeChannelsIsThatCropOfTheChannelsMappedWhole) {
    const int w = 60, h = 40;
    StackTiff stack;
    for (unsigned c = 0; c < 3; ++c)
        stack.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 7 + c)));
    stack.description = testing::imagej_description(3, 1, 1);
    StackTiff rgb;
    rgb.pages.push_back(numbered_page(w, h, Samples::u8, 0, 3));
    const std::string files[] = {write("cells.tif", stack), write("photo.tif", rgb)};
    const std::vector<std::vector<bool>> choices = {
        {true, false, false}, {false, true, false}, {false, false, true}, {false, true, true}, {false, false, false}};
    const std::array<int, 4> crops[] = {{10, 0, 30, 30}, {40, 25, 30, 30}, {-5, -5, 20, 20}};
    for (const std::string& path : files) {
        const DisplaySettings defaults = default_display_of(load_panel_source(path));
        ASSERT_EQ(defaults.channels.size(), 3u) << path;
        for (const std::vector<bool>& shown : choices) {
            DisplaySettings d = defaults;
            for (std::size_t c = 0; c < 3; ++c) d.channels[c].active = shown[c];
            const RgbImage whole = load_panel_picture(path, std::nullopt, d);
            for (const std::array<int, 4>& r : crops) {
                SCOPED_TRACE(path + " channels " + std::to_string(shown[0]) + std::to_string(shown[1]) +
                             std::to_string(shown[2]) + " crop at " + std::to_string(r[0]) + "," + std::to_string(r[1]));
                RgbImage part;
                ASSERT_NO_THROW(part = load_panel_picture(path, r, d));
                EXPECT_EQ(part, crop_with_black(whole, r[0], r[1], r[2], r[3]));
            }
        }
    }
}

// The rows the export reads for a panel (data read in strips or held, and mapped as the rows
// are asked for; a picture through a display) are the rows of the panel's picture mapped
// whole, one by one and in runs, for every kind of data, display and crop.
TEST_F(DataDecode, RowsMappedAsTheyAreReadAreThePanelsPicture) {
    StackTiff cells, hyper, stack8, rgb16, photo;
    // Large enough for the colour of every value to be tabled.
    cells.pages.push_back(testing::page_of_values(300, 260, Samples::u16, testing::nuclei_values(300, 260, 4)));
    hyper.description = testing::imagej_description(3, 2, 1);
    for (int page = 0; page < 6; ++page) {
        hyper.pages.push_back(testing::page_of_values(50, 37, Samples::u16, testing::nuclei_values(50, 37, 10 + page)));
    }
    for (int page = 0; page < 2; ++page) stack8.pages.push_back(numbered_page(31, 20, Samples::u8, page));
    rgb16.pages.push_back(numbered_page(33, 21, Samples::u16, 2, 3));
    photo.pages.push_back(numbered_page(40, 30, Samples::u8, 0, 3));
    const std::string cells_path = write("cells.tif", cells), hyper_path = write("hyper.tif", hyper);
    const std::string stack8_path = write("stack8.tif", stack8), rgb16_path = write("rgb16.tif", rgb16);
    const std::string photo_path = write("photo.tif", photo), float_path = write("float.tif", float_ramp());

    DisplaySettings styled = default_display(1, 1, SampleType::u16);
    styled.channels[0].window = DisplayWindow{200, 900};
    styled.channels[0].gamma = 0.6;
    styled.channels[0].invert = true;
    styled.channels[0].lut = NamedLut::hot;
    DisplaySettings second_hidden = default_display(3, 2, SampleType::u16);
    second_hidden.z = 0;
    second_hidden.channels[1].active = false;
    DisplaySettings maximum = default_display(3, 2, SampleType::u16);
    maximum.projection = Projection{ProjectionMethod::max, 0, 1};
    DisplaySettings mean = maximum;
    mean.projection->method = ProjectionMethod::mean;
    DisplaySettings brighter = default_display(3, 1, SampleType::u8);
    for (ChannelDisplay& c : brighter.channels) c.window = DisplayWindow{0, 90};
    const std::optional<std::array<int, 4>> inside = std::array{7, 5, 20, 12}, beyond = std::array{-6, 3, 60, 50};
    const struct Case {
        const char* name;
        std::string path;
        std::optional<std::array<int, 4>> crop;
        std::optional<DisplaySettings> display;
        bool window_from_crop = false;
    } cases[] = {
        {"16-bit, its default", cells_path, std::nullopt, std::nullopt},
        {"16-bit, cropped beyond", cells_path, std::array{280, -10, 40, 300}, std::nullopt},
        {"16-bit, styled and cropped", cells_path, inside, styled},
        {"16-bit, window from the crop", cells_path, inside, std::nullopt, true},
        {"16-bit, beside the picture", cells_path, std::array{400, 0, 20, 20}, std::nullopt},
        {"channels of pages", hyper_path, std::nullopt, std::nullopt},
        {"channels of pages, one hidden, cropped", hyper_path, beyond, second_hidden},
        {"maximum of the slices", hyper_path, inside, maximum},
        {"mean of the slices", hyper_path, std::nullopt, mean},
        {"8-bit stack", stack8_path, beyond, std::nullopt},
        {"16-bit colour, linked", rgb16_path, inside, std::nullopt},
        {"float", float_path, beyond, std::nullopt},
        {"8-bit picture, brighter", photo_path, beyond, brighter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelView view{0, c.crop, c.display, c.window_from_crop};
        const RgbImage want = load_panel_picture(c.path, view);
        const std::unique_ptr<RowReader> one = open_panel_rows(c.path, view);
        const std::unique_ptr<RowReader> runs = open_panel_rows(c.path, view);
        ASSERT_EQ(one->width(), want.width());
        ASSERT_EQ(one->height(), want.height());
        for (int y = 0; y < want.height(); ++y) {
            ASSERT_EQ(std::memcmp(one->row(y), want.row(y), want.stride()), 0) << "row " << y;
        }
        RgbImage got(want.width(), want.height());
        for (int y = 0; y < want.height(); y += 45) {
            const int n = std::min(45, want.height() - y);
            std::vector<std::uint8_t*> dst;
            for (int k = 0; k < n; ++k) dst.push_back(got.row(y + k));
            runs->read_rows(y, n, dst.data());
        }
        EXPECT_EQ(got, want);
    }
}

// A page that cannot be read fails the rows read from it with the reason, whether its window
// is counted first or given.
TEST_F(DataDecode, RowsOfADamagedPlaneFailWithTheReason) {
    const std::string path = (dir_ / "damaged.tif").string();
    testing::write_file(path, third_page_beyond_the_file());
    DisplaySettings last = default_display(1, 3, SampleType::u16);
    last.z = 2;
    for (const std::optional<DisplayWindow> window : {std::optional<DisplayWindow>(), std::optional(DisplayWindow{0, 5000})}) {
        last.channels[0].window = window;
        try {
            const std::unique_ptr<RowReader> rows = open_panel_rows(path, PanelView{0, std::nullopt, last, false});
            for (int y = 0; y < 16; ++y) rows->row(y);
            ADD_FAILURE() << "the rows of a damaged page were read";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("incomplete"), std::string::npos) << e.what();
        }
    }
    // The pages before it are read as ever.
    last.z = 1;
    EXPECT_EQ(open_panel_rows(path, PanelView{0, std::nullopt, last, false})->height(), 16);
}

// What a panel showed before load_shown_file: decode_image, or the file's planes mapped
// through the display, each from a read of its own.
RgbImage picture_from_separate_reads(const std::string& path, const std::optional<DisplaySettings>& display) {
    // Serves as the reference for load_shown_file. Without a display the file's own default
    // applies, which decode_image already gives.
    if (!display) return decode_image(path);
    const ImageInfo info = read_image_info(path);
    // The display is fitted to the file before its z and t choose the planes to read.
    DisplaySettings d = fit_display(*display, info);
    if (is_picture_identity(info, d)) return decode_image(path);
    const PlaneSet planes = read_planes(path, info, d.z, d.t);
    // A channel without a window cannot be mapped yet. If one or more lack it, the windows are
    // worked out from the histograms of the planes just read, which has to happen before
    // map_planes.
    if (std::any_of(d.channels.begin(), d.channels.end(), [](const ChannelDisplay& c) { return !c.window; })) {
        resolve_windows(d, planes.histograms, info.rgb);
    }
    return map_planes(planes.channels, d);
}

// A 24-bit BMP, bottom-up, of a small gradient.
std::vector<std::uint8_t> gradient_bmp(int w, int h) {
    // BMP rows are padded to a multiple of four bytes: 7 pixels take 21 bytes and are stored in
    // 24.
    const int row = (3 * w + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Everything starts at
    // zero, so the row padding and the header fields not set below need no writing.
    std::vector<std::uint8_t> b(54 + static_cast<std::size_t>(row * h), 0);
    const auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    // A positive height means that rows are stored from the bottom up, so y = 0 in the loop below
    // is the lowest row of the picture.
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    // The three bytes of a pixel are blue, green and red in that order. For the 7 x 5 picture used
    // here the largest value is 80 + 54 + 68 = 202, so nothing wraps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b[54 + static_cast<std::size_t>(y * row + 3 * x + c)] = static_cast<std::uint8_t>(40 * c + 9 * x + 17 * y);
    return b;
}

TEST_F(DataDecode, OneLoadGivesWhatTheSeparateReadsGave) {
    // 8-bit pictures: grey, colour with a calibration, a camera-like JPEG, a BMP.
    StackTiff grey;
    grey.pages.push_back(numbered_page(20, 10, Samples::u8, 0));
    const std::string grey_path = write("grey.tif", grey);
    const std::string colour_path = (dir_ / "colour.tif").string();
    testing::write_tiff_file(colour_path, testing::imagej_tiff(64, 48, 0.25));
    // The gradients stay within a byte over the whole 96 x 64 picture: red reaches at most 196,
    // green 189, and blue falls from 200 to 105.
    RgbImage photo(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            photo.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(2 * x + (x * y) % 7), static_cast<std::uint8_t>(3 * y),
                                      static_cast<std::uint8_t>(200 - x)});
    const std::string jpeg_path = (dir_ / "photo.jpg").string();
    testing::write_file(jpeg_path, encode_jpeg(photo, 90));
    const std::string bmp_path = (dir_ / "gradient.bmp").string();
    testing::write_file(bmp_path, gradient_bmp(7, 5));
    // Data: a calibrated 16-bit micrograph, float samples, a hyperstack of 3 channels x 5 slices
    // x 2 frames.
    testing::TiffFields micrograph = testing::imagej_tiff(80, 60, 0.5);
    micrograph.grey16 = true;
    const std::string micrograph_path = (dir_ / "micrograph16.tif").string();
    testing::write_tiff_file(micrograph_path, micrograph);
    const std::string float_path = write("float.tif", float_ramp());
    StackTiff hyper;
    hyper.description = testing::imagej_description(3, 5, 2);
    for (int page = 0; page < 30; ++page) {
        hyper.pages.push_back(testing::page_of_values(24, 16, Samples::u16,
                                                      testing::nuclei_values(24, 16, static_cast<unsigned>(page))));
    }
    const std::string hyper_path = write("hyper.tif", hyper);

    // This display differs from the default in plane, colour table and active channels at once, so
    // a load that ignores one of them gives another picture.
    DisplaySettings later_plane = default_display(3, 5, SampleType::u16, {});
    later_plane.z = 3;
    later_plane.t = 1;
    later_plane.channels[0].lut = NamedLut::hot;
    later_plane.channels[2].active = false;
    DisplaySettings brighter = default_display(3, 1, SampleType::u8, {});
    for (ChannelDisplay& c : brighter.channels) c.window = DisplayWindow{0, 100};
    DisplaySettings inverted = default_display(1, 1, SampleType::u16, {});
    inverted.channels[0].invert = true;

    // shape is empty for 8-bit pictures and filled for data, in the order sample type, channels,
    // slices, frames.
    const struct Case {
        const char* name;
        std::string path;
        std::optional<DisplaySettings> display;
        std::optional<DataShape> shape;
    } cases[] = {
        {"8-bit grey", grey_path, std::nullopt, std::nullopt},
        {"8-bit colour, calibrated", colour_path, std::nullopt, std::nullopt},
        {"8-bit colour, brighter", colour_path, brighter, std::nullopt},
        {"8-bit colour, identity display", colour_path, default_display(3, 1, SampleType::u8, {}), std::nullopt},
        {"JPEG photo", jpeg_path, std::nullopt, std::nullopt},
        {"BMP", bmp_path, std::nullopt, std::nullopt},
        {"16-bit micrograph", micrograph_path, std::nullopt, DataShape{SampleType::u16, 1, 1, 1}},
        {"16-bit micrograph, inverted", micrograph_path, inverted, DataShape{SampleType::u16, 1, 1, 1}},
        {"float", float_path, std::nullopt, DataShape{SampleType::f32, 1, 1, 1}},
        {"hyperstack", hyper_path, std::nullopt, DataShape{SampleType::u16, 3, 5, 2}},
        {"hyperstack, later plane", hyper_path, later_plane, DataShape{SampleType::u16, 3, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownFile shown = load_shown_file(c.path, c.display);
        const RgbImage expected = picture_from_separate_reads(c.path, c.display);
        // Two empty images would compare equal, so an empty reference must stop the case before
        // the comparison.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shown.picture, expected);
        std::optional<PixelSize> decoded_size;
        // The picture is discarded here; the call is made for the pixel size it writes through the
        // pointer, which must agree with the header's and with the one from the single load.
        decode_image(c.path, &decoded_size);
        EXPECT_EQ(shown.pixel_size, read_image_info(c.path).pixel_size);
        EXPECT_EQ(shown.pixel_size, decoded_size);
        EXPECT_EQ(shown.data_shape, c.shape);
    }
    // The calibrations are really there, so the comparison above means something.
    ASSERT_TRUE(load_shown_file(colour_path).pixel_size);
    EXPECT_NEAR(load_shown_file(colour_path).pixel_size->x_um, 0.25, 1e-6);
    ASSERT_TRUE(load_shown_file(micrograph_path).pixel_size);
    EXPECT_NEAR(load_shown_file(micrograph_path).pixel_size->x_um, 0.5, 1e-6);
    // The displays change the pictures.
    EXPECT_NE(load_shown_file(colour_path, brighter).picture, decode_image(colour_path));
    // Without this, a load that ignored the display would pass if the chosen plane happened to
    // look like the default one.
    EXPECT_NE(load_shown_file(hyper_path, later_plane).picture, decode_image(hyper_path));

    // Files that do not open are refused with decode_image's reasons.
    std::vector<std::uint8_t> cut = testing::make_tiff(micrograph);
    // The header survives in a file cut to half, or may not, depending on its layout; either way
    // the two loaders must give the same reason.
    cut.resize(cut.size() / 2);
    testing::write_file((dir_ / "cut.tif").string(), cut);
    testing::write_file((dir_ / "notes.tif").string(), {'n', 'o', 't', 'e', 's'});
    std::vector<std::uint8_t> jpeg_cut = encode_jpeg(photo, 90);
    jpeg_cut.resize(jpeg_cut.size() / 3);
    testing::write_file((dir_ / "cut.jpg").string(), jpeg_cut);
    // The first three files are truncated or not images at all, and missing.png is never written,
    // so a failure to open is covered as well.
    for (const char* name : {"cut.tif", "notes.tif", "cut.jpg", "missing.png"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir_ / name).string();
        // The reasons stay empty if nothing is thrown. The check that old_reason is not empty
        // therefore also proves that decode_image refused the file, and equality then proves the
        // same for load_shown_file.
        std::string old_reason, new_reason;
        try {
            decode_image(path);
        } catch (const ImageError& e) {
            old_reason = e.what();
        }
        try {
            load_shown_file(path);
        } catch (const ImageError& e) {
            new_reason = e.what();
        }
        EXPECT_FALSE(old_reason.empty());
        EXPECT_EQ(new_reason, old_reason);
    }
}

// What the export counts for a panel read by rows: nothing for a picture read from its file;
// for 8- or 16-bit data of one plane, read in strips and mapped as the rows go, a strip and the
// channels' tables however large the plane; for samples held whole (float data, projections,
// windows counted over a crop, a picture's channels beside the picture), at least those.
TEST_F(DataDecode, ReadingRowsCountsWhatTheDecodingHolds) {
    StackTiff grey, colour, hyper;
    grey.pages.push_back(numbered_page(40, 30, Samples::u8, 0));
    colour.pages.push_back(numbered_page(40, 30, Samples::u8, 0, 3));
    hyper.description = testing::imagej_description(3, 2, 1);
    for (int page = 0; page < 6; ++page) hyper.pages.push_back(numbered_page(40, 30, Samples::u16, page));
    StackTiff deep;
    deep.pages.push_back(numbered_page(40, 30, Samples::u16, 0));
    const std::string grey_path = write("grey.tif", grey), colour_path = write("colour.tif", colour);
    const std::string hyper_path = write("hyper.tif", hyper), deep_path = write("deep.tif", deep);
    const std::string float_path = write("float.tif", float_ramp());
    const std::string jpeg_path = (dir_ / "photo.jpg").string();
    testing::write_file(jpeg_path, encode_jpeg(RgbImage(64, 48, Rgb{10, 200, 30}), 90));
    const std::string bmp_path = (dir_ / "gradient.bmp").string();
    testing::write_file(bmp_path, gradient_bmp(7, 5));
    // 16384 x 16384 samples in files of a few kilobytes.
    const std::string bomb_path = (dir_ / "bomb.tif").string();
    testing::write_file(bomb_path, testing::blank_packbits_tiff(16384, 16384, Samples::f32));
    const std::string deep_bomb_path = (dir_ / "deep_bomb.tif").string();
    testing::write_file(deep_bomb_path, testing::blank_packbits_tiff(16384, 16384, Samples::u16));

    DisplaySettings brighter = default_display(3, 1, SampleType::u8, {});
    for (ChannelDisplay& c : brighter.channels) c.window = DisplayWindow{0, 100};
    DisplaySettings inverted = default_display(1, 1, SampleType::u16, {});
    inverted.channels[0].invert = true;
    DisplaySettings projected = default_display(3, 2, SampleType::u16, {});
    projected.projection = Projection{ProjectionMethod::max, 0, 1};
    constexpr std::uint64_t kTables = std::uint64_t{4} << 20;  // per channel, at most
    const struct Case {
        const char* name;
        std::string path;
        std::optional<std::array<int, 4>> crop;
        std::optional<DisplaySettings> display;
        bool window_from_crop;
        std::uint64_t at_least;  // samples and pictures held whole
        int channels;            // 0: nothing held at all
    } cases[] = {
        {"8-bit grey", grey_path, std::nullopt, std::nullopt, false, 0, 0},
        {"8-bit grey, cropped", grey_path, std::array{5, 5, 20, 10}, std::nullopt, false, 0, 0},
        {"8-bit colour, its own display", colour_path, std::nullopt,
         default_display(3, 1, SampleType::u8, {}, MergeColours::red_green), false, 0, 0},
        {"JPEG", jpeg_path, std::nullopt, std::nullopt, false, 0, 0},
        {"8-bit colour, brighter", colour_path, std::nullopt, brighter, false, 40 * 30 * (3 + 3), 3},
        {"BMP", bmp_path, std::nullopt, std::nullopt, false, 7 * 5 * 3, 1},
        {"16-bit", deep_path, std::nullopt, std::nullopt, false, 0, 1},
        {"16-bit, cropped", deep_path, std::array{5, 5, 20, 10}, std::nullopt, false, 0, 1},
        {"16-bit, inverted and cropped", deep_path, std::array{-5, 5, 30, 10}, inverted, false, 0, 1},
        {"16-bit, window from the crop", deep_path, std::array{5, 5, 20, 10}, std::nullopt, true, 40 * 30 * 2, 1},
        {"three 16-bit channels", hyper_path, std::nullopt, std::nullopt, false, 0, 3},
        {"three 16-bit channels, projected", hyper_path, std::nullopt, projected, false, 40 * 30 * 3 * 4, 3},
        {"float", float_path, std::nullopt, std::nullopt, false, 50 * 40 * 4, 1},
        {"float, 16384 square", bomb_path, std::nullopt, std::nullopt, false, std::uint64_t{1} << 30, 1},
        // A strip of 16384 samples and the tables, nothing of the plane's 512 MiB.
        {"16-bit, 16384 square", deep_bomb_path, std::nullopt, std::nullopt, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t held = panel_rows_held_bytes(c.path, PanelView{0, c.crop, c.display, c.window_from_crop});
        EXPECT_GE(held, c.at_least);
        EXPECT_LE(held, c.at_least + static_cast<std::uint64_t>(c.channels) * kTables);
        if (c.channels == 0) {
            EXPECT_EQ(held, 0u);
        }
    }
    EXPECT_THROW(panel_rows_held_bytes((dir_ / "missing.tif").string(), PanelView{}), ImageError);
}

}  // namespace
}  // namespace velkaro
