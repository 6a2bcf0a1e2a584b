#include "velkaro/image/stack_metadata.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/stack_tiff.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

TEST(ImageJDescription, Lines) {
    struct Case {
        const char* text;
        std::optional<ImageJDescription> expected;
    };
    const Case cases[] = {
        {"ImageJ=1.54f\nimages=30\nchannels=3\nslices=5\nframes=2\nhyperstack=true\n",
         ImageJDescription{30, 3, 5, 2, {}, {}}},
        {"ImageJ=1.54f\r\nimages=4\r\nslices=4\r\nmin=100.0\r\nmax=4095.0\r\n",
         ImageJDescription{4, 0, 4, 0, 100.0, 4095.0}},
        // Only a pair of min < max is a range; counts must be whole and positive.
        {"ImageJ=\nmin=5\n", ImageJDescription{}},
        {"ImageJ=\nmin=9\nmax=3\n", ImageJDescription{}},
        {"ImageJ=\nmin=-1e+308\nmax=1e+308\n", ImageJDescription{}},  // wider than a double holds
        {"ImageJ=\nchannels=0\nslices=-2\nframes=2.5\nimages=99999999999\n", ImageJDescription{}},
        {"ImageJ=\nchannels = 2 \n", ImageJDescription{0, 2, 0, 0, {}, {}}},
        {"images=3\nchannels=3\n", std::nullopt},  // not ImageJ's
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_imagej_description(c.text), c.expected) << c.text;
}

TEST(OmeXml, PixelsChannelsAndTiffData) {
    const std::string xml =
        R"(<?xml version="1.0"?><!-- made by a test --><ome:OME xmlns:ome="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
        R"(<ome:Image ID="Image:0"><ome:Pixels DimensionOrder="XYZCT" SizeC="2" SizeZ="3" SizeT="1" SignificantBits="12" Type="uint16">)"
        R"(<ome:Channel ID="Channel:0:0" Name="DAPI &amp; more" Color="-16776961"/>)"
        R"(<ome:Channel ID="Channel:0:1" Color="16711935" SamplesPerPixel="1"></ome:Channel>)"
        R"(<ome:TiffData IFD="0" PlaneCount="6"><ome:UUID FileName="a.ome.tif">urn:uuid:1</ome:UUID></ome:TiffData>)"
        R"(</ome:Pixels></ome:Image><ome:Image ID="Image:1"><ome:Pixels SizeC="9"/></ome:Image></ome:OME>)";
    const auto px = parse_ome_xml(xml);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->size_c, 2);
    EXPECT_EQ(px->size_z, 3);
    EXPECT_EQ(px->size_t, 1);
    EXPECT_EQ(px->dimension_order, "XYZCT");
    EXPECT_EQ(px->significant_bits, 12);
    ASSERT_EQ(px->channels.size(), 2u);
    EXPECT_EQ(px->channels[0].color, (Rgb{255, 0, 0}));
    EXPECT_EQ(px->channels[0].name, "DAPI & more");
    EXPECT_EQ(px->channels[1].color, (Rgb{0, 255, 0}));
    ASSERT_EQ(px->tiff_data.size(), 1u);
    EXPECT_EQ(px->tiff_data[0].ifd, 0);
    EXPECT_EQ(px->tiff_data[0].plane_count, 6);
    EXPECT_EQ(px->tiff_data[0].file_name, "a.ome.tif");

    EXPECT_EQ(parse_ome_xml("ImageJ=1.54f\nimages=2\n"), std::nullopt);
    EXPECT_EQ(parse_ome_xml("<OME><Image/></OME>"), std::nullopt);
    EXPECT_EQ(parse_ome_xml("<Pixels SizeC=\"3\"/>"), std::nullopt);  // not inside OME
    // Bad sizes and orders fall back; a tag cut short ends the scan without harm.
    const auto bad = parse_ome_xml(R"(<OME><Image><Pixels SizeC="-3" SizeZ="x" DimensionOrder="XYQ" Size)");
    EXPECT_EQ(bad, std::nullopt);
    const auto odd = parse_ome_xml(R"(<OME><Image><Pixels SizeC="0" SizeZ="2x" DimensionOrder="XYQ"/></Image></OME>)");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->size_c, 1);
    EXPECT_EQ(odd->size_z, 1);
    EXPECT_EQ(odd->dimension_order, "XYZCT");
    // A channel's name is a text shown with the figure's: no longer than they may be.
    const auto named = parse_ome_xml("<OME><Image><Pixels SizeC=\"1\"><Channel Name=\"" + std::string(100000, 'n') +
                                     "\"/></Pixels></Image></OME>");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->channels[0].name, std::string(kMaxTextChars, 'n'));
}

TEST(OmeXml, Colours) {
    EXPECT_EQ(ome_color(-16776961), (Rgb{255, 0, 0}));   // 0xFF0000FF
    EXPECT_EQ(ome_color(16711935), (Rgb{0, 255, 0}));    // 0x00FF00FF
    EXPECT_EQ(ome_color(-16711681), (Rgb{255, 0, 255}));  // 0xFF00FFFF
    EXPECT_EQ(ome_color(-1), std::nullopt);               // white: no colour
    EXPECT_EQ(ome_color(0x00FF0000), std::nullopt);       // transparent
}

TEST(ImageJMetadata, RangesAndTables) {
    std::vector<std::uint8_t> magenta(768, 0), odd(768, 0);
    for (int i = 0; i < 256; ++i) {
        magenta[static_cast<std::size_t>(i)] = magenta[static_cast<std::size_t>(512 + i)] = static_cast<std::uint8_t>(i);
        odd[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> counts;
    testing::imagej_metadata({{100, 4000}, {0.5, 2.5}}, {magenta, odd}, data, counts);
    const ImageJMetadata m = parse_imagej_metadata(data, counts);
    ASSERT_EQ(m.ranges.size(), 2u);
    EXPECT_EQ(m.ranges[0], (DisplayWindow{100, 4000}));
    EXPECT_EQ(m.ranges[1], (DisplayWindow{0.5, 2.5}));
    ASSERT_EQ(m.luts.size(), 2u);
    EXPECT_EQ(lut_for_table(m.luts[0]), ChannelLut(NamedLut::magenta));
    EXPECT_EQ(m.luts[1][0], (Rgb{255, 0, 0}));

    // Cut short anywhere: what is whole is kept, nothing is read beyond the data.
    for (std::size_t cut = 0; cut < data.size(); cut += 97) {
        const std::vector<std::uint8_t> part(data.begin(), data.begin() + static_cast<long>(cut));
        const ImageJMetadata p = parse_imagej_metadata(part, counts);
        EXPECT_LE(p.luts.size(), 2u);
    }
    EXPECT_TRUE(parse_imagej_metadata(data, {}).ranges.empty());
    // A range whose width is no finite number cannot be mapped: the channels' ranges are left
    // out together, as for any bad pair.
    std::vector<std::uint8_t> wide;
    std::vector<std::uint32_t> wide_counts;
    testing::imagej_metadata({{100, 4000}, {-1e308, 1e308}}, {}, wide, wide_counts);
    EXPECT_TRUE(parse_imagej_metadata(wide, wide_counts).ranges.empty());
    data[0] = 'X';
    EXPECT_TRUE(parse_imagej_metadata(data, counts).luts.empty());
}

StackFacts facts(int pages, int samples, const std::string& description) {
    StackFacts f;
    f.pages = pages;
    f.samples = samples;
    f.description = description;
    f.file_name = "a.tif";
    return f;
}

TEST(StackLayouts, WhereEachPlaneLies) {
    // ImageJ: channel fastest, then slice, then frame.
    const std::string ij = testing::imagej_description(3, 5, 2);
    const StackLayout a = stack_layout(facts(30, 1, ij));
    EXPECT_EQ(a.source, StackSource::imagej);
    EXPECT_EQ(a.channels, 3);
    EXPECT_EQ(a.slices, 5);
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(a.at(0, 0, 0), (PlaneRef{0, 0}));
    EXPECT_EQ(a.at(2, 0, 0), (PlaneRef{2, 0}));
    EXPECT_EQ(a.at(1, 3, 1), (PlaneRef{(1 * 5 + 3) * 3 + 1, 0}));

    // The same count of pages in another order, from OME-XML.
    const std::string ome = testing::ome_description(3, 5, 2, "XYZTC", {});
    const StackLayout b = stack_layout(facts(30, 1, ome));
    EXPECT_EQ(b.source, StackSource::ome);
    EXPECT_EQ(b.at(0, 1, 0), (PlaneRef{1, 0}));   // Z fastest
    EXPECT_EQ(b.at(0, 0, 1), (PlaneRef{5, 0}));   // then T
    EXPECT_EQ(b.at(2, 4, 1), (PlaneRef{4 + 5 * 1 + 10 * 2, 0}));

    // Colour pages: the samples are the channels, the pages slices.
    const StackLayout c = stack_layout(facts(4, 3, ""));
    EXPECT_EQ(c.source, StackSource::pages);
    EXPECT_EQ(c.channels, 3);
    EXPECT_EQ(c.slices, 4);
    EXPECT_EQ(c.at(2, 3, 0), (PlaneRef{3, 2}));

    // A description that does not fit the pages is not believed.
    EXPECT_EQ(stack_layout(facts(29, 1, ij)).source, StackSource::pages);
    EXPECT_EQ(stack_layout(facts(29, 1, ome)).source, StackSource::pages);
    const StackLayout huge = stack_layout(facts(2, 1, "ImageJ=\nchannels=2147483647\nslices=2147483647\n"));
    EXPECT_EQ(huge.source, StackSource::pages);
    EXPECT_EQ(huge.slices, 2);
}

TEST(StackLayouts, OmeTiffDataAndHints) {
    // Two TiffData blocks in swapped order, and a third naming another file.
    const std::string xml =
        R"(<OME><Image><Pixels DimensionOrder="XYCZT" SizeC="2" SizeZ="2" SizeT="1">)"
        R"(<Channel Color="16711935"/><Channel Color="-16711681"/>)"
        R"(<TiffData IFD="2" FirstZ="0" PlaneCount="2"/><TiffData IFD="0" FirstZ="1" PlaneCount="2"/>)"
        R"(<TiffData IFD="0" FirstZ="1"><UUID FileName="other.tif">x</UUID></TiffData>)"
        R"(</Pixels></Image></OME>)";
    const StackLayout l = stack_layout(facts(4, 1, xml));
    ASSERT_EQ(l.source, StackSource::ome);
    EXPECT_EQ(l.at(0, 0, 0).page, 2u);
    EXPECT_EQ(l.at(1, 0, 0).page, 3u);
    EXPECT_EQ(l.at(0, 1, 0).page, 0u);
    EXPECT_EQ(l.at(1, 1, 0).page, 1u);
    ASSERT_EQ(l.hints.size(), 2u);
    EXPECT_EQ(l.hints[0].lut, ChannelLut(NamedLut::green));
    EXPECT_EQ(l.hints[1].lut, ChannelLut(NamedLut::magenta));

    // A plane the file does not hold: the layout is not used.
    const std::string partial =
        R"(<OME><Image><Pixels DimensionOrder="XYCZT" SizeC="2" SizeZ="2" SizeT="1">)"
        R"(<TiffData IFD="0" PlaneCount="3"/></Pixels></Image></OME>)";
    EXPECT_EQ(stack_layout(facts(4, 1, partial)).source, StackSource::pages);
}

TEST(StackLayouts, ImageJRangesAndTablesBecomeHints) {
    std::vector<std::uint8_t> green(768, 0);
    for (int i = 0; i < 256; ++i) green[static_cast<std::size_t>(256 + i)] = static_cast<std::uint8_t>(i);
    const std::string description = testing::imagej_description(2, 1, 1);
    StackFacts f = facts(2, 1, description);  // the facts only look at the text
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> counts;
    testing::imagej_metadata({{10, 20}, {30, 40}}, {green, green}, data, counts);
    f.imagej = parse_imagej_metadata(data, counts);
    const StackLayout l = stack_layout(f);
    ASSERT_EQ(l.hints.size(), 2u);
    EXPECT_EQ(l.hints[1].window, (DisplayWindow{30, 40}));
    EXPECT_EQ(l.hints[1].lut, ChannelLut(NamedLut::green));

    // Labels of the first slice's planes name the channels; a line end ends a label.
    testing::imagej_metadata({}, {}, data, counts, {u"DAPI", u"GFP \u00b5\nmore lines", u"z2 c1", u"z2 c2"});
    const std::string two_by_two = testing::imagej_description(2, 2, 1);
    StackFacts labelled = facts(4, 1, two_by_two);
    labelled.imagej = parse_imagej_metadata(data, counts);
    ASSERT_EQ(labelled.imagej.labels.size(), 4u);
    const StackLayout named = stack_layout(labelled);
    ASSERT_EQ(named.hints.size(), 2u);
    EXPECT_EQ(named.hints[0].name, "DAPI");
    EXPECT_EQ(named.hints[1].name, "GFP \u00b5");
    // A stack of one channel: its labels are the slices', not a channel's name.
    const std::string four_slices = testing::imagej_description(1, 4, 1);
    StackFacts slices = facts(4, 1, four_slices);
    slices.imagej = labelled.imagej;
    EXPECT_EQ(stack_layout(slices).hints[0].name, "");
    // Labels cut short keep what is whole.
    std::vector<std::uint8_t> cut(data.begin(), data.begin() + static_cast<long>(data.size() - 3));
    EXPECT_LE(parse_imagej_metadata(cut, counts).labels.size(), 4u);

    // One channel: the description's min and max.
    const StackLayout one = stack_layout(facts(1, 1, testing::imagej_description(1, 1, 1, 100, 900)));
    EXPECT_EQ(one.hints[0].window, (DisplayWindow{100, 900}));
}

PageShape page(std::uint32_t w, std::uint32_t h, bool reduced = false) {
    PageShape p;
    p.width = w;
    p.height = h;
    p.bits = 16;
    p.reduced = reduced;
    return p;
}

TEST(StackSeries, PicturesOfAFile) {
    struct Case {
        const char* what;
        std::vector<PageShape> pages;
        std::string description;
        // first page, slices and reduced pages of each picture
        std::vector<std::tuple<std::uint32_t, int, std::vector<std::uint32_t>>> expected;
    };
    const std::string two_images =
        R"(<OME><Image Name="a"><Pixels SizeC="1" SizeZ="2"><TiffData IFD="0" PlaneCount="2"/></Pixels></Image>)"
        R"(<Image Name="b"><Pixels SizeC="1" SizeZ="1"><TiffData IFD="2"/></Pixels></Image></OME>)";
    // The second Image's plane lies on a page of the first Image's shape? No: on its own.
    const std::string bad_second =
        R"(<OME><Image><Pixels SizeC="1" SizeZ="2"><TiffData IFD="0" PlaneCount="2"/></Pixels></Image>)"
        R"(<Image><Pixels SizeC="1" SizeZ="2"><TiffData IFD="1" PlaneCount="2"/></Pixels></Image></OME>)";
    const Case cases[] = {
        {"one stack", {page(8, 8), page(8, 8), page(8, 8)}, "", {{0, 3, {}}}},
        {"runs of pages of one size", {page(8, 8), page(8, 8), page(4, 4), page(9, 9), page(9, 9)}, "",
         {{0, 2, {}}, {2, 1, {}}, {3, 2, {}}}},
        {"a pyramid of reduced pages", {page(64, 64), page(32, 32, true), page(16, 16, true), page(5, 5)}, "",
         {{0, 1, {1, 2}}, {3, 1, {}}}},
        {"reduced pages after a stack are passed over", {page(8, 8), page(8, 8), page(4, 4, true)}, "", {{0, 2, {}}}},
        {"two OME images", {page(8, 8), page(8, 8), page(5, 3)}, two_images, {{0, 2, {}}, {2, 1, {}}}},
        {"an OME image on pages of two shapes is left out", {page(8, 8), page(8, 8), page(5, 3)}, bad_second,
         {{0, 2, {}}}},
    };
    for (const Case& c : cases) {
        SeriesFacts f;
        f.pages = c.pages;
        f.description = c.description;
        f.file_name = "a.tif";
        const std::vector<StackSeries> got = stack_series(f);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& [first, slices, reduced] = c.expected[i];
            EXPECT_EQ(got[i].first_page, first) << c.what << " " << i;
            EXPECT_EQ(got[i].layout.slices, slices) << c.what << " " << i;
            EXPECT_EQ(got[i].reduced_pages, reduced) << c.what << " " << i;
            for (const PlaneRef& r : got[i].layout.planes) EXPECT_LT(r.page, c.pages.size()) << c.what;
        }
    }
    // OME names the pictures.
    SeriesFacts f;
    f.pages = {page(8, 8), page(8, 8), page(5, 3)};
    f.description = two_images;
    EXPECT_EQ(stack_series(f)[1].name, "b");
    EXPECT_EQ(stack_series(f)[1].ome_image, 1);
}

TEST(OmeXml, StructureDecidesWhoseChannelItIs) {
    // Channels of the second Image belong to it alone; entities of a document type are not
    // expanded, and a text that is not well-formed is no OME-XML.
    const std::string xml =
        R"(<OME><Image Name="one"><Pixels SizeC="1"><Channel Name="A"/></Pixels></Image>)"
        R"(<Image Name="two"><Pixels SizeC="2"><Channel Name="B"/><Channel Name="C"/></Pixels></Image></OME>)";
    const std::vector<OmePixels> images = parse_ome_images(xml);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].channels.size(), 1u);
    ASSERT_EQ(images[1].channels.size(), 2u);
    EXPECT_EQ(images[1].channels[1].name, "C");
    EXPECT_EQ(images[1].name, "two");
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE OME [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
        R"(<OME><Image Name="&b;"><Pixels SizeC="1"/></Image></OME>)";
    for (const OmePixels& p : parse_ome_images(laughs)) EXPECT_LT(p.name.size(), 20u);
    EXPECT_TRUE(parse_ome_images(R"(<OME><Image><Pixels SizeC="2"></Image></OME>)").empty());
    EXPECT_TRUE(parse_ome_images("<OME><Image><Pixels/></Image>").empty());
}

}  // namespace
}  // namespace velkaro
