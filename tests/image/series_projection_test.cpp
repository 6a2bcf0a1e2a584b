// Files of several pictures (positions of an OME-TIFF, pages of other sizes) and projections of
// a range of slices, read from files made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "image/stack_files.h"
#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/stack_metadata.h"

namespace velkaro {
namespace {

using testing::Samples;
using testing::StackTiff;
using testing::TiffPageData;

using SeriesAndProjections = testing::StackFiles;

// Every sample tells where it came from: tag * 1000 + x + 10 * y.
TiffPageData tagged_page(int w, int h, Samples type, int tag) {
    TiffPageData p = testing::blank_page(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, 0, tag * 1000 + x + 10 * y);
    return p;
}

// Two positions of different sizes in one OME-TIFF: "Well A1" 64 x 48 with 2 channels, then
// "Well B2" 40 x 30 with 2 channels and 3 slices, each Image's TiffData naming its pages.
std::string two_positions_xml() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
           R"(<Image ID="Image:0" Name="Well A1"><Pixels ID="Pixels:0" DimensionOrder="XYCZT" Type="uint16" SizeX="64" SizeY="48" )"
           R"(SizeC="2" SizeZ="1" SizeT="1" PhysicalSizeX="0.5" PhysicalSizeY="0.5">)"
           R"(<Channel ID="Channel:0:0" Name="DAPI" Color="65535"/><Channel ID="Channel:0:1" Name="GFP" Color="16711935"/>)"
           R"(<TiffData IFD="0" PlaneCount="2"/></Pixels></Image>)"
           R"(<Image ID="Image:1" Name="Well B2"><Pixels ID="Pixels:1" DimensionOrder="XYCZT" Type="uint16" SizeX="40" SizeY="30" )"
           R"(SizeC="2" SizeZ="3" SizeT="1" PhysicalSizeX="0.25" PhysicalSizeXUnit="&#181;m" PhysicalSizeY="0.25">)"
           R"(<Channel ID="Channel:1:0" Name="mCherry" Color="-16776961"/><Channel ID="Channel:1:1" Name="Cy5"/>)"
           R"(<TiffData IFD="2" PlaneCount="6"/></Pixels></Image></OME>)";
}

TEST_F(SeriesAndProjections, AnOmeTiffOfTwoPositionsOffersBoth) {
    StackTiff t;
    t.description = two_positions_xml();
    for (int page = 0; page < 2; ++page) t.pages.push_back(tagged_page(64, 48, Samples::u16, page));
    for (int page = 2; page < 8; ++page) t.pages.push_back(tagged_page(40, 30, Samples::u16, page));
    const std::string path = write("plate.ome.tif", t);

    const ImageInfo first = read_image_info(path);
    EXPECT_EQ(first.series, 0);
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.layout.channels, 2);
    EXPECT_EQ(first.layout.slices, 1);
    ASSERT_EQ(first.series_list.size(), 2u);
    EXPECT_EQ(first.series_list[0].name, "Well A1");
    EXPECT_EQ(first.series_list[1], (SeriesSummary{"Well B2", 40, 30, SampleType::u16, false, 2, 3, 1}));
    EXPECT_EQ(series_text(first.series_list[1], 1), "Well B2 \u00b7 40 \u00d7 30 px, 16-bit, 2 channels, 3 slices");
    ASSERT_TRUE(first.pixel_size);
    EXPECT_DOUBLE_EQ(first.pixel_size->x_um, 0.5);

    // The second position: its own size, channels, names, colours and calibration.
    const ImageInfo second = read_image_info(path, 1);
    EXPECT_EQ(second.series, 1);
    EXPECT_EQ(second.width, 40);
    EXPECT_EQ(second.height, 30);
    EXPECT_EQ(second.layout.slices, 3);
    EXPECT_EQ(second.layout.hints[0].name, "mCherry");
    EXPECT_EQ(second.layout.hints[0].lut, ChannelLut(NamedLut::red));
    ASSERT_TRUE(second.pixel_size);
    EXPECT_DOUBLE_EQ(second.pixel_size->x_um, 0.25);
    for (int z = 0; z < 3; ++z) {
        const PlaneSet planes = read_planes(path, second, z, 0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(planes.channels[static_cast<std::size_t>(c)].value(3, 2), (2 + 2 * z + c) * 1000 + 23) << z << c;
        }
    }
    // Its default picture is its own middle slice.
    const DecodedFile decoded = decode_file(path, {}, false, 1);
    EXPECT_EQ(decoded.planes.channels[0].value(0, 0), (2 + 2 * 1) * 1000);

    // There is no third position.
    try {
        read_image_info(path, 2);
        FAIL() << "a third picture was opened";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("holds 2 pictures; there is no picture 3"), std::string::npos) << e.what();
    }
}

TEST_F(SeriesAndProjections, PagesOfOtherSizesArePicturesOfTheirOwn) {
    // A stack of three 30 x 20 slices, a 12 x 8 page, then two 50 x 40 pages.
    StackTiff t;
    for (int page = 0; page < 3; ++page) t.pages.push_back(tagged_page(30, 20, Samples::u16, page));
    t.pages.push_back(tagged_page(12, 8, Samples::u16, 3));
    for (int page = 4; page < 6; ++page) t.pages.push_back(tagged_page(50, 40, Samples::u16, page));
    const std::string path = write("mixed.tif", t);
    const ImageInfo info = read_image_info(path);
    ASSERT_EQ(info.series_list.size(), 3u);
    const struct {
        int width, height, slices, first_tag;
    } expected[] = {{30, 20, 3, 0}, {12, 8, 1, 3}, {50, 40, 2, 4}};
    for (int s = 0; s < 3; ++s) {
        const ImageInfo one = read_image_info(path, s);
        const auto& e = expected[s];
        EXPECT_EQ(one.width, e.width) << s;
        EXPECT_EQ(one.height, e.height) << s;
        EXPECT_EQ(one.layout.slices, e.slices) << s;
        EXPECT_EQ(read_planes(path, one, 0, 0).channels[0].value(1, 1), e.first_tag * 1000 + 11) << s;
    }
    // The window's door takes the series too.
    PanelView view;
    view.series = 2;
    const ShownFile shown = load_shown_file(path, view);
    EXPECT_EQ(shown.picture.width(), 50);
    EXPECT_EQ(shown.series.size(), 3u);
}

// A 3-channel hyperstack of 5 slices and 2 frames, samples of every channel, slice and frame
// different, seeded.
StackTiff hyperstack(Samples type, int w, int h) {
    StackTiff t;
    t.description = testing::imagej_description(3, 5, 2);
    for (int frame = 0; frame < 2; ++frame)
        for (int z = 0; z < 5; ++z)
            for (int c = 0; c < 3; ++c) {
                const unsigned seed = static_cast<unsigned>(100 * frame + 10 * z + c);
                std::vector<double> v = testing::nuclei_values(w, h, seed);
                if (type == Samples::u8) for (double& x : v) x = std::floor(x / 16);
                if (type == Samples::f32) for (double& x : v) x = x / 7.0 - 50.0;
                t.pages.push_back(testing::page_of_values(w, h, type, v));
            }
    return t;
}

// The projection worked out sample by sample from the slices, in double precision.
double expected_sample(const std::vector<SamplePlane>& slices, ProjectionMethod m, int x, int y) {
    double acc = m == ProjectionMethod::min ? std::numeric_limits<double>::infinity()
                 : m == ProjectionMethod::max ? -std::numeric_limits<double>::infinity()
                                              : 0.0;
    for (const SamplePlane& p : slices) {
        const double v = p.value(x, y);
        if (m == ProjectionMethod::max) acc = std::max(acc, v);
        else if (m == ProjectionMethod::min) acc = std::min(acc, v);
        else acc += v;
    }
    if (m == ProjectionMethod::mean) acc /= static_cast<double>(slices.size());
    return acc;
}

TEST_F(SeriesAndProjections, ProjectionsOfEveryMethodAndRange) {
    struct Case {
        Samples samples;
        ProjectionMethod method;
        int first, last, frame;
        SampleType result;
    };
    const Case cases[] = {
        {Samples::u16, ProjectionMethod::max, 0, 4, 0, SampleType::u16},
        {Samples::u16, ProjectionMethod::min, 1, 3, 1, SampleType::u16},
        {Samples::u16, ProjectionMethod::mean, 0, 4, 1, SampleType::f32},
        {Samples::u16, ProjectionMethod::sum, 2, 4, 0, SampleType::f32},
        {Samples::u8, ProjectionMethod::max, 0, 4, 1, SampleType::u8},
        {Samples::u8, ProjectionMethod::sum, 0, 4, 0, SampleType::f32},
        {Samples::f32, ProjectionMethod::min, 0, 4, 0, SampleType::f32},
        {Samples::f32, ProjectionMethod::mean, 1, 2, 1, SampleType::f32},
        // One slice: the slice itself, in the projection's type.
        {Samples::u16, ProjectionMethod::max, 3, 3, 0, SampleType::u16},
        {Samples::u16, ProjectionMethod::mean, 3, 3, 1, SampleType::f32},
    };
    const int w = 37, h = 23;
    for (const Samples type : {Samples::u8, Samples::u16, Samples::f32}) {
        const std::string path = write("hyper" + std::to_string(static_cast<int>(type)) + ".tif", hyperstack(type, w, h));
        const ImageInfo info = read_image_info(path);
        for (const Case& c : cases) {
            if (c.samples != type) continue;
            const std::string what = std::string(projection_name(c.method)) + " " + std::to_string(c.first) + "-" +
                                     std::to_string(c.last) + " t" + std::to_string(c.frame);
            const PlaneSet got = read_projection(path, info, Projection{c.method, c.first, c.last}, c.frame);
            ASSERT_EQ(got.channels.size(), 3u) << what;
            EXPECT_EQ(got.projection, (Projection{c.method, c.first, c.last})) << what;
            for (int ch = 0; ch < 3; ++ch) {
                std::vector<SamplePlane> slices;
                for (int z = c.first; z <= c.last; ++z) {
                    slices.push_back(read_planes(path, info, z, c.frame).channels[static_cast<std::size_t>(ch)]);
                }
                const SamplePlane& p = got.channels[static_cast<std::size_t>(ch)];
                ASSERT_EQ(p.type(), c.result) << what;
                ASSERT_EQ(p.width(), w);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const double want = expected_sample(slices, c.method, x, y);
                        const double exact = c.result == SampleType::f32 ? static_cast<double>(static_cast<float>(want)) : want;
                        ASSERT_EQ(p.value(x, y), exact) << what << " channel " << ch << " at " << x << "," << y;
                    }
                EXPECT_EQ(got.histograms[static_cast<std::size_t>(ch)], histogram_of(p)) << what;
            }
        }
    }
    // A range outside the stack is refused; a picture has nothing to project.
    const std::string path = write("range.tif", hyperstack(Samples::u16, 8, 8));
    const ImageInfo info = read_image_info(path);
    EXPECT_THROW(read_projection(path, info, Projection{ProjectionMethod::max, 2, 5}, 0), ImageError);
    EXPECT_THROW(read_projection(path, info, Projection{ProjectionMethod::max, 3, 1}, 0), ImageError);
    EXPECT_THROW(read_projection(path, info, Projection{ProjectionMethod::max, 0, 4}, 2), ImageError);
}

TEST_F(SeriesAndProjections, MaxProjectionMatchesNumpy) {
    if (std::system("/usr/bin/python3 -c 'import numpy, tifffile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "numpy and tifffile are not installed";
    }
    const int w = 61, h = 45;
    const std::string path = write("hyper.tif", hyperstack(Samples::u16, w, h));
    const std::string reference = (dir_ / "max.raw").string();
    // numpy's maximum over the slices of frame 2, every channel, as little-endian uint16.
    const std::string script =
        "/usr/bin/python3 -c \"import numpy, tifffile; "
        "a = tifffile.imread('" + path + "').reshape(2, 5, 3, " + std::to_string(h) + ", " + std::to_string(w) + "); "
        "a[1].max(axis=0).astype('<u2').tofile('" + reference + "')\"";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::ifstream in(reference, std::ios::binary);
    std::vector<std::uint16_t> numpy_max(static_cast<std::size_t>(3 * w * h));
    in.read(reinterpret_cast<char*>(numpy_max.data()), static_cast<std::streamsize>(numpy_max.size() * 2));
    ASSERT_TRUE(in);

    // What the panel shows is computed from exactly these samples.
    DisplaySettings d{0, 1, {}, Projection{ProjectionMethod::max, 0, 4}};
    const PanelSource source = load_panel_source(path, d);
    ASSERT_TRUE(source.planes);
    ASSERT_EQ(source.planes->projection, d.projection);
    for (int c = 0; c < 3; ++c) {
        const SamplePlane& p = source.planes->channels[static_cast<std::size_t>(c)];
        ASSERT_EQ(p.type(), SampleType::u16);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(p.row<std::uint16_t>(y)[x], numpy_max[static_cast<std::size_t>((c * h + y) * w + x)])
                    << "channel " << c << " at " << x << "," << y;
    }
    // And the panel's picture is that projection through its automatic windows.
    const DisplaySettings shown = shown_display(source, d);
    EXPECT_EQ(shown.projection, d.projection);
    EXPECT_EQ(load_panel_picture(path, std::nullopt, d), map_planes(source.planes->channels, shown));
}

TEST_F(SeriesAndProjections, AutomaticWindowsCountTheCropWhenAsked) {
    // A dim left half and a bright right half: a crop of the left half shows its own range.
    const int w = 80, h = 40;
    std::vector<double> v(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? 100 + (x * 7 + y * 3) % 50 : 3000 + (x + y) % 900;
    StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, v));
    const std::string path = write("halves.tif", t);
    const std::array<int, 4> crop{0, 5, 30, 20};

    // The reference: the automatic window of the crop's own samples.
    std::vector<std::uint64_t> counts(65536, 0);
    std::uint64_t total = 0;
    for (int y = crop[1]; y < crop[1] + crop[3]; ++y)
        for (int x = crop[0]; x < crop[0] + crop[2]; ++x) {
            ++counts[static_cast<std::size_t>(v[static_cast<std::size_t>(y * w + x)])];
            ++total;
        }
    Histogram reference;
    reference.type = SampleType::u16;
    reference.counts = counts;
    reference.total = total;
    reference.min = 100;
    reference.max = 149;
    const DisplayWindow want = automatic_window(reference);
    ASSERT_LT(want.end, 150);

    const PanelView old_rule{0, crop, std::nullopt, false};
    const PanelView new_rule{0, crop, std::nullopt, true};
    const RgbImage before = load_panel_picture(path, old_rule);
    const RgbImage after = load_panel_picture(path, new_rule);
    EXPECT_NE(before, after);
    // The crop under its own window is what the mapping of the cropped samples gives.
    const PanelSource source = load_panel_source(path);
    DisplaySettings d = default_display_of(source);
    d.channels[0].window = want;
    EXPECT_EQ(after, display_region(source, d, crop[0], crop[1], crop[2], crop[3]));
    EXPECT_EQ(shown_display(source, std::nullopt, crop).channels[0].window, want);
    // The window's whole picture uses the same window, so its crop is the export's picture.
    const ShownFile shown = load_shown_file(path, new_rule);
    EXPECT_EQ(crop_with_black(shown.picture, crop[0], crop[1], crop[2], crop[3]), after);
}

}  // namespace
}  // namespace velkaro
