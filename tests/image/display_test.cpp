#include "velkaro/image/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkaro {
namespace {

// The level is the position inside the window, clipped to 0..1, raised to gamma, times 255 and
// rounded. Gamma is the exponent itself, so 2 darkens the middle from 128 to 64. Inversion comes
// after rounding: the middle gives 255 - 128 = 127, whereas inverting 127.5 first would round to
// 128.
TEST(DisplayLevel, WindowClipGammaInvert) {
    struct Case {
        double v;
        DisplayWindow w;
        double gamma;
        bool invert;
        int level;
    };
    // Comparisons with NaN are false, so clipping by comparison alone does not settle its level.
    // The last two cases fix it at the window's start: 0, or 255 when inverted.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100, {100, 200}, 1, false, 0},      // start is black
        {200, {100, 200}, 1, false, 255},    // end is full
        {150, {100, 200}, 1, false, 128},    // 127.5 rounds up
        {101, {100, 200}, 1, false, 3},      // 2.55
        {50, {100, 200}, 1, false, 0},       // below: clipped
        {65535, {100, 200}, 1, false, 255},  // above: clipped
        {150, {100, 200}, 2, false, 64},     // 0.25 * 255 = 63.75
        {150, {100, 200}, 0.5, false, 180},  // 0.7071 * 255 = 180.3
        {100, {100, 200}, 1, true, 255},
        {150, {100, 200}, 1, true, 127},
        {200, {100, 200}, 2, true, 0},
        {-0.25, {-1, 1}, 1, false, 96},  // float data: 0.375 * 255 = 95.6
        {99, {100, 100}, 1, false, 0},   // an empty window thresholds at its end
        {100, {100, 100}, 1, false, 255},
        {nan, {0, 1}, 1, false, 0},
        {nan, {0, 1}, 1, true, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_level(c.v, c.w, c.gamma, c.invert), c.level)
            << c.v << " in [" << c.w.start << ", " << c.w.end << "] gamma " << c.gamma
            << (c.invert ? " inverted" : "");
    }
}

// The window 0..255 is also the default for 8-bit data, so a level off by one here would alter
// such pictures even though nobody had adjusted anything.
TEST(DisplayLevel, EightBitIdentityKeepsEveryValue) {
    for (int v = 0; v < 256; ++v) EXPECT_EQ(display_level(v, {0, 255}, 1, false), v);
}

TEST(ColorTables, EndPointsAndMiddles) {
    struct Case {
        NamedLut lut;
        Rgb at0, at128, at255;
    };
    const Case cases[] = {
        {NamedLut::grays, {0, 0, 0}, {128, 128, 128}, {255, 255, 255}},
        {NamedLut::red, {0, 0, 0}, {128, 0, 0}, {255, 0, 0}},
        {NamedLut::green, {0, 0, 0}, {0, 128, 0}, {0, 255, 0}},
        {NamedLut::blue, {0, 0, 0}, {0, 0, 128}, {0, 0, 255}},
        {NamedLut::cyan, {0, 0, 0}, {0, 128, 128}, {0, 255, 255}},
        {NamedLut::magenta, {0, 0, 0}, {128, 0, 128}, {255, 0, 255}},
        {NamedLut::yellow, {0, 0, 0}, {128, 128, 0}, {255, 255, 0}},
        {NamedLut::hot, {0, 0, 0}, {255, 129, 0}, {255, 255, 255}},
        {NamedLut::cubehelix, {0, 0, 0}, {161, 121, 74}, {255, 255, 255}},
        // The published maps' first, middle and last colours (#440154, #21918c, #fde725;
        // #000004, #b73779, #fcfdbf).
        {NamedLut::viridis, {68, 1, 84}, {33, 145, 140}, {253, 231, 37}},
        {NamedLut::magma, {0, 0, 4}, {183, 55, 121}, {252, 253, 191}},
        {NamedLut::hilo, {0, 0, 255}, {128, 128, 128}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        const ColorTable t = ChannelLut(c.lut).colors();
        EXPECT_EQ(t[0], c.at0) << lut_name(c.lut);
        EXPECT_EQ(t[128], c.at128) << lut_name(c.lut);
        EXPECT_EQ(t[255], c.at255) << lut_name(c.lut);
    }
    // A colour a file names: a ramp from black, rounded.
    const ColorTable orange = ChannelLut::ramp({255, 128, 0}).colors();
    EXPECT_EQ(orange[255], (Rgb{255, 128, 0}));
    EXPECT_EQ(orange[128], (Rgb{128, 64, 0}));
    EXPECT_EQ(orange[0], (Rgb{0, 0, 0}));
}

TEST(ColorTables, PerceptualTableGetsBrighterAllTheWay) {
    // Cubehelix is built so that its luminance never falls, and the published maps are made
    // so: a wrong coefficient, or a colour mistyped from the published list, breaks that.
    for (NamedLut lut : {NamedLut::cubehelix, NamedLut::viridis, NamedLut::magma}) {
        const ColorTable t = ChannelLut(lut).colors();
        double previous = -1;
        for (const Rgb& c : t) {
            const double y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
            EXPECT_GE(y, previous - 1.0) << lut_name(lut);
            previous = y;
        }
    }
}

TEST(ColorTables, NamesAndPureColours) {
    // Round trip over the built-in tables: a table whose name the parser does not know, or two
    // tables sharing a name, would fail here.
    for (NamedLut lut : kNamedLuts) EXPECT_EQ(lut_from_name(lut_name(lut)), lut);
    // Parsing ignores case and accepts aliases, so several names may lead to one table. An unknown
    // name gives nullopt instead of a default table, which leaves the choice to the caller.
    EXPECT_EQ(lut_from_name("GREEN"), NamedLut::green);
    EXPECT_EQ(lut_from_name("grey"), NamedLut::grays);
    EXPECT_EQ(lut_from_name("fire"), NamedLut::hot);
    EXPECT_EQ(lut_from_name("viridian"), std::nullopt);
    // Pure colours come back as the named table, so they compare equal to it. Orange has no named
    // table and has to remain a ramp.
    EXPECT_EQ(lut_for_color({255, 0, 255}), ChannelLut(NamedLut::magenta));
    EXPECT_EQ(lut_for_color({255, 255, 255}), ChannelLut(NamedLut::grays));
    EXPECT_TRUE(lut_for_color({255, 128, 0}).is_ramp());
    // A file's table that is a ramp or a built-in table becomes that; anything else stays.
    EXPECT_EQ(lut_for_table(ChannelLut(NamedLut::cyan).colors()), ChannelLut(NamedLut::cyan));
    EXPECT_EQ(lut_for_table(ChannelLut::ramp({10, 200, 30}).colors()), ChannelLut::ramp({10, 200, 30}));
    // One changed entry out of 256 is enough to stop the table from matching hot, so the
    // comparison has to look at the whole table and not just at its ends. The odd entry must also
    // survive.
    ColorTable odd = ChannelLut(NamedLut::hot).colors();
    odd[7] = {1, 2, 3};
    EXPECT_TRUE(lut_for_table(odd).is_table());
    EXPECT_EQ(lut_for_table(odd).colors()[7], (Rgb{1, 2, 3}));
}

// Builds a plane one row high in which the i-th value sits at (i, 0), so the tests can read
// results by column.
SamplePlane plane16(std::initializer_list<double> values) {
    SamplePlane p(static_cast<int>(values.size()), 1, SampleType::u16);
    int x = 0;
    for (double v : values) p.set_value(x++, 0, v);
    return p;
}

// Gamma and inversion keep the defaults of ChannelDisplay. The expected numbers below rely on
// these being linear and not inverted: 50 in 0..100 has to give 128.
ChannelDisplay channel(NamedLut lut, DisplayWindow w, bool active = true) {
    ChannelDisplay c;
    c.lut = lut;
    c.window = w;
    c.active = active;
    return c;
}

TEST(MapPlanes, AdditiveMergeClipsEachComponent) {
    // Green and magenta: a pixel bright in both is white; red and yellow clip red at 255.
    const std::vector<SamplePlane> planes = {plane16({100, 50, 0, 100}), plane16({100, 100, 0, 0})};
    DisplaySettings s;
    s.channels = {channel(NamedLut::green, {0, 100}), channel(NamedLut::magenta, {0, 100})};
    const RgbImage out = map_planes(planes, s);
    ASSERT_EQ(out.width(), 4);
    EXPECT_EQ(out.pixel(0, 0), (Rgb{255, 255, 255}));
    // Green at 50 of 100 gives 128 and magenta at 100 gives full red and blue. The two colours
    // share no component, so nothing clips.
    EXPECT_EQ(out.pixel(1, 0), (Rgb{255, 128, 255}));
    EXPECT_EQ(out.pixel(2, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(out.pixel(3, 0), (Rgb{0, 255, 0}));

    s.channels = {channel(NamedLut::red, {0, 100}), channel(NamedLut::yellow, {0, 100})};
    EXPECT_EQ(map_planes(planes, s).pixel(1, 0), (Rgb{255, 255, 0}));  // 128 + 255 clips

    // Three channels, one of them switched off.
    const std::vector<SamplePlane> three = {plane16({50}), plane16({100}), plane16({100})};
    // Grays puts 128 into each component and red adds 100 / 125 * 255 = 204. If the inactive flag
    // were ignored, the blue channel would lift the third component from 128 to 255.
    s.channels = {channel(NamedLut::grays, {0, 100}), channel(NamedLut::red, {0, 125}),
                  channel(NamedLut::blue, {0, 100}, false)};
    EXPECT_EQ(map_planes(three, s).pixel(0, 0), (Rgb{255, 128, 128}));  // 128 + 204 clips
    // With no active channel there is nothing to add, and the result is still a picture, in black.
    for (ChannelDisplay& c : s.channels) c.active = false;
    EXPECT_EQ(map_planes(three, s).pixel(0, 0), (Rgb{0, 0, 0}));
}

TEST(MapPlanes, MergesMatchTheRuleForEveryPairOfColours) {
    // Every level pair of three tables whose components overlap: the word-wide addition must
    // clip each component on its own, never carrying into its neighbour.
    SamplePlane a(256, 256, SampleType::u8), b(256, 256, SampleType::u8), c(256, 256, SampleType::u8);
    // Column and row serve as the levels of the first two channels, so each of the 65536 pairs
    // occurs exactly once.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            a.set_value(x, y, x);
            b.set_value(x, y, y);
            // 7 is odd, so along a row the third level also takes each of the 256 values once, in
            // another order than x. At x = 40, y = 10 it is 290 % 256 = 34.
            c.set_value(x, y, (x * 7 + y) % 256);
        }
    DisplaySettings s;
    s.channels = {channel(NamedLut::hot, {0, 255}), channel(NamedLut::cubehelix, {0, 255}),
                  channel(NamedLut::yellow, {0, 255})};
    const RgbImage out = map_planes({a, b, c}, s);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The scalar reference clips after each addition. Components are never negative, so
            // this equals clipping the full sum once: 200 + 100 + 50 ends at 255 either way.
            const Rgb expected = add_colors(add_colors(ChannelLut(NamedLut::hot).colors()[static_cast<std::size_t>(x)],
                                                       ChannelLut(NamedLut::cubehelix).colors()[static_cast<std::size_t>(y)]),
                                            ChannelLut(NamedLut::yellow).colors()[static_cast<std::size_t>((x * 7 + y) % 256)]);
            ASSERT_EQ(out.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(MapPlanes, EveryTypeGoesThroughTheSameRule) {
    SamplePlane u8(3, 1, SampleType::u8), f32(3, 1, SampleType::f32);
    // The samples 0, 100 and 200 sit at the start, middle and end of the window, so with gamma 2
    // the levels are 0, 64 and 255.
    for (int x = 0; x < 3; ++x) u8.set_value(x, 0, 100 * x);
    f32.set_value(0, 0, -0.5);
    f32.set_value(1, 0, 0.3);
    f32.set_value(2, 0, std::numeric_limits<double>::quiet_NaN());
    DisplaySettings s;
    ChannelDisplay c = channel(NamedLut::grays, {0, 200});
    c.gamma = 2;
    s.channels = {c};
    const RgbImage a = map_planes({u8}, s);
    for (int x = 0; x < 3; ++x) {
        const auto l = static_cast<std::uint8_t>(display_level(100 * x, {0, 200}, 2, false));
        EXPECT_EQ(a.pixel(x, 0), (Rgb{l, l, l}));
    }
    s.channels[0].window = DisplayWindow{-1, 1};
    s.channels[0].gamma = 1;
    s.channels[0].invert = true;
    const RgbImage b = map_planes({f32}, s);
    EXPECT_EQ(b.pixel(0, 0).r, 255 - display_level(-0.5, {-1, 1}, 1, false));
    // The plane stores 32-bit floats, so the reference starts from 0.3f, the value that was really
    // kept, and not from the double 0.3.
    EXPECT_EQ(b.pixel(1, 0).r, 255 - display_level(0.3f, {-1, 1}, 1, false));
    EXPECT_EQ(b.pixel(2, 0).r, 255);  // NaN is the start of the window
}

// Every 16-bit and 8-bit value, alone and merged, under windows that start or end between
// values, outside the type's range, empty or reversed: each pixel is the rule's colour.
TEST(MapPlanes, EveryIntegerValueFollowsTheRule) {
    SamplePlane u16(256, 256, SampleType::u16), u8(16, 16, SampleType::u8);
    // Value v lies at column v % 256 of row v / 256, for example 1000 at (232, 3). Both planes
    // have exactly as many pixels as their type has values: 65536 and 256.
    for (int v = 0; v < 65536; ++v) u16.set_value(v % 256, v / 256, v);
    for (int v = 0; v < 256; ++v) u8.set_value(v % 16, v / 16, v);
    struct Case {
        DisplayWindow window;
        double gamma;
        bool invert;
    };
    // Several windows miss the data on purpose. {-5, -1} ends below the smallest sample and
    // {70000, 80000} starts above the largest, so the whole plane has to come out at one clipped
    // level.
    const Case cases[] = {{{100, 4095}, 1, false},    {{150.5, 3000.25}, 0.45, false}, {{-20, 70000}, 2.2, true},
                          {{65535, 65535}, 1, false}, {{900, 300}, 1, true},           {{0.25, 200.75}, 0.7, false},
                          {{-5, -1}, 1, false},       {{70000, 80000}, 3, true}};
    for (const Case& c : cases) {
        for (const SamplePlane* plane : {&u16, &u8}) {
            ChannelDisplay ch = channel(NamedLut::grays, c.window);
            ch.gamma = c.gamma;
            ch.invert = c.invert;
            DisplaySettings alone;
            alone.channels = {ch};
            DisplaySettings merged = alone;
            // The second channel sends the same plane through the merging path. Its window 0..1
            // leaves only sample 0 black and turns larger ones full blue, so clipping in the blue
            // component is exercised at nearly each pixel.
            merged.channels.push_back(channel(NamedLut::blue, {0, 1}));
            const RgbImage a = map_planes({*plane}, alone);
            const RgbImage m = map_planes({*plane, *plane}, merged);
            const ColorTable& grays = ChannelLut(NamedLut::grays).colors();
            const ColorTable& blue = ChannelLut(NamedLut::blue).colors();
            for (int y = 0; y < plane->height(); ++y)
                for (int x = 0; x < plane->width(); ++x) {
                    const double v = plane->value(x, y);
                    // The expected level comes from display_level, so this shows that map_planes
                    // agrees with the scalar rule. The literal levels themselves are pinned by the
                    // DisplayLevel tests.
                    const Rgb expected = grays[static_cast<std::size_t>(display_level(v, c.window, c.gamma, c.invert))];
                    ASSERT_EQ(a.pixel(x, y), expected) << v << " in " << c.window.start << ".." << c.window.end;
                    const Rgb b = blue[static_cast<std::size_t>(display_level(v, {0, 1}, 1, false))];
                    ASSERT_EQ(m.pixel(x, y), add_colors(expected, b)) << v;
                }
        }
    }
}

// Makes a 16-bit histogram from pairs of value and count, keeping counts, total, min and max
// consistent with each other. Values index the counters directly, so they must lie in 0..65535; a
// repeated value adds to its count.
Histogram histogram_with(std::initializer_list<std::pair<int, std::uint64_t>> bins) {
    Histogram h;
    h.type = SampleType::u16;
    h.counts.assign(65536, 0);
    // The first pair sets min and max outright, so whatever they held before cannot pass for data:
    // a leftover 0 would beat a smallest value of 100.
    bool first = true;
    for (const auto& [v, n] : bins) {
        h.counts[static_cast<std::size_t>(v)] += n;
        h.total += n;
        h.min = first ? v : std::min(h.min, static_cast<double>(v));
        h.max = first ? v : std::max(h.max, static_cast<double>(v));
        first = false;
    }
    return h;
}

TEST(Windows, AutomaticSaturatesAFixedShareAtEachEnd) {
    // 10000 pixels: 17.5 may saturate at each end. The tails hold 10 + 10 pixels each, so the
    // window starts at the second value from the bottom and ends at the second from the top.
    const Histogram h = histogram_with({{100, 10}, {101, 10}, {500, 9960}, {3000, 10}, {3001, 10}});
    // Counting from below gives 10 at 100 and 20 at 101. 20 is the first sum above 17.5, so 101
    // becomes the start. Counting down from 3001 finds 3000 in the same way.
    EXPECT_EQ(automatic_window(h), (DisplayWindow{101, 3000}));
    EXPECT_EQ(min_max_window(h), (DisplayWindow{100, 3001}));
    EXPECT_EQ(full_range_window(h), (DisplayWindow{0, 65535}));
    // The second argument is the number of bits in use, so the end is 2^12 - 1 = 4095 instead of
    // the type's own limit.
    EXPECT_EQ(full_range_window(h, 12), (DisplayWindow{0, 4095}));

    // Tiny pictures saturate nothing; one value fills the window from 0 (or is black at 0).
    EXPECT_EQ(automatic_window(histogram_with({{7, 3}, {9, 3}})), (DisplayWindow{7, 9}));
    // A single value would give an empty window from 7 to 7; starting at 0 instead shows the
    // picture at full level. For value 0 the end moves to 1, which keeps it black.
    EXPECT_EQ(automatic_window(histogram_with({{7, 5000}})), (DisplayWindow{0, 7}));
    EXPECT_EQ(automatic_window(histogram_with({{0, 5000}})), (DisplayWindow{0, 1}));
    // Nearly all pixels in one value: the ends meet, so the data range is used.
    EXPECT_EQ(automatic_window(histogram_with({{5, 9999}, {60000, 1}})), (DisplayWindow{5, 60000}));
    // A histogram without samples still yields a usable window and not an empty one.
    EXPECT_EQ(automatic_window(Histogram{}), (DisplayWindow{0, 255}));
}

TEST(Windows, FloatHistogramsSpanTheFiniteSamples) {
    SamplePlane p(1000, 1, SampleType::f32);
    for (int x = 0; x < 1000; ++x) p.set_value(x, 0, x * 0.5 - 100);  // -100 … 399.5
    // Infinity replaces the sample at -100. Only finite samples count, so the total drops to 999
    // and the minimum moves up to -99.5.
    p.set_value(0, 0, std::numeric_limits<double>::infinity());
    const Histogram h = histogram_of(p);
    EXPECT_EQ(h.total, 999u);
    EXPECT_DOUBLE_EQ(h.min, -99.5);
    EXPECT_DOUBLE_EQ(h.max, 399.5);
    // 999 pixels: 1.75 saturate at each end, so the second and the last-but-one values bound it.
    const DisplayWindow w = automatic_window(h);
    // Float samples are gathered into kFloatBins equal bins between min and max, so a window end
    // found by counting is known only to within one bin width.
    const double bin = (h.max - h.min) / Histogram::kFloatBins;
    EXPECT_NEAR(w.start, -99.0, bin);
    EXPECT_NEAR(w.end, 399.0, bin);
    // A float type has no natural limits to show, so its full range is that of the finite data.
    EXPECT_EQ(full_range_window(h), (DisplayWindow{-99.5, 399.5}));
}

TEST(Windows, HistogramCountsEveryIntegerValue) {
    SamplePlane p(300, 200, SampleType::u16);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) p.set_value(x, y, (x * 7 + y * 13) % 4096);
    // The sums reach 299 * 7 + 199 * 13 = 4680 and wrap at 4096, so low values are hit from two
    // sides. The top value 4095 does occur, for example at x = 286, y = 161.
    const Histogram h = histogram_of(p);
    std::vector<std::uint64_t> expected(65536, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ++expected[static_cast<std::size_t>((x * 7 + y * 13) % 4096)];
    EXPECT_EQ(h.counts, expected);
    EXPECT_EQ(h.total, 60000u);
    EXPECT_EQ(h.min, 0);
    EXPECT_EQ(h.max, 4095);
}

TEST(Defaults, ChannelsColoursAndWindows) {
    const DisplaySettings one = default_display(1, 5, SampleType::u16);
    EXPECT_EQ(one.z, 2);
    EXPECT_EQ(one.t, 0);
    ASSERT_EQ(one.channels.size(), 1u);
    EXPECT_EQ(one.channels[0].lut, ChannelLut(NamedLut::grays));
    EXPECT_EQ(one.channels[0].window, std::nullopt);  // automatic

    // Magenta and green first, then cyan, yellow and grey; figure files written before keep red
    // and green first.
    const DisplaySettings eight = default_display(8, 1, SampleType::u8);
    const NamedLut order[] = {NamedLut::magenta, NamedLut::green, NamedLut::cyan,    NamedLut::yellow,
                              NamedLut::grays,   NamedLut::magenta, NamedLut::green, NamedLut::cyan};
    const DisplaySettings before = default_display(8, 1, SampleType::u8, {}, MergeColours::red_green);
    const NamedLut order_before[] = {NamedLut::red,  NamedLut::green,   NamedLut::blue,   NamedLut::grays,
                                     NamedLut::cyan, NamedLut::magenta, NamedLut::yellow, NamedLut::red};
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(eight.channels[c].lut, ChannelLut(order[c])) << c;
        EXPECT_EQ(before.channels[c].lut, ChannelLut(order_before[c])) << c;
        EXPECT_EQ(eight.channels[c].window, (DisplayWindow{0, 255}));
        EXPECT_TRUE(eight.channels[c].active);
    }
    EXPECT_EQ(default_display(1, 4, SampleType::u8).z, 2);
    EXPECT_EQ(default_display(1, 1, SampleType::u8).z, 0);

    // The file's colours and windows win.
    std::vector<ChannelHints> hints(2);
    hints[1].lut = ChannelLut::ramp({255, 128, 0});
    hints[1].window = DisplayWindow{10, 20};
    const DisplaySettings two = default_display(2, 1, SampleType::u16, hints);
    EXPECT_EQ(two.channels[0].lut, ChannelLut(NamedLut::magenta));
    EXPECT_EQ(two.channels[1].lut, ChannelLut::ramp({255, 128, 0}));
    EXPECT_EQ(two.channels[1].window, (DisplayWindow{10, 20}));
}

TEST(Defaults, LinkedWindowsKeepAColourBalance) {
    DisplaySettings s = default_display(3, 1, SampleType::u16);
    // A window that is already set takes no part in resolving. The third histogram would give
    // 0..5, so if it were counted in, the linked start would drop from 100 to 0.
    s.channels[2].window = DisplayWindow{1, 2};  // set by the user: kept
    const std::vector<Histogram> hs = {histogram_with({{100, 1000}, {200, 1000}}),
                                       histogram_with({{1000, 1000}, {2000, 1000}}),
                                       histogram_with({{5, 1}})};
    DisplaySettings own = s, linked = s;
    resolve_windows(own, hs, false);
    resolve_windows(linked, hs, true);
    EXPECT_EQ(own.channels[0].window, (DisplayWindow{100, 200}));
    EXPECT_EQ(own.channels[1].window, (DisplayWindow{1000, 2000}));
    // The shared window runs from the lowest start to the highest end of the unset channels:
    // 100..200 and 1000..2000 join to 100..2000. One scale for both preserves their relative
    // brightness.
    EXPECT_EQ(linked.channels[0].window, (DisplayWindow{100, 2000}));
    EXPECT_EQ(linked.channels[1].window, linked.channels[0].window);
    EXPECT_EQ(linked.channels[2].window, (DisplayWindow{1, 2}));
}

// The counts are channels, slices and frames in that order, and a count of 1 is left out of the
// text.
TEST(Defaults, DataDescription) {
    EXPECT_EQ(data_description(SampleType::u16, 3, 1, 1), "16-bit, 3 channels");
    EXPECT_EQ(data_description(SampleType::u8, 1, 1, 1), "8-bit");
    EXPECT_EQ(data_description(SampleType::f32, 1, 5, 2), "32-bit float, 5 slices, 2 frames");
    // The dims label: the plane of a stack, as shown or as the file opens.
    DisplaySettings at;
    at.z = 4;
    at.t = 2;
    EXPECT_EQ(data_label({SampleType::u16, 3, 1, 1}, std::nullopt), "16-bit, 3 channels");
    EXPECT_EQ(data_label({SampleType::f32, 1, 1, 1}, std::nullopt), "32-bit float");
    // Positions are shown counting from 1. Without settings the label uses the slice the file
    // opens at: 9 / 2 = 4, shown as 5. The settings used below hold z = 4 and t = 2, shown as 5
    // and 3.
    EXPECT_EQ(data_label({SampleType::u16, 2, 9, 1}, std::nullopt), "16-bit, 2 channels \u00b7 z 5/9");
    EXPECT_EQ(data_label({SampleType::u8, 1, 9, 4}, at), "8-bit \u00b7 z 5/9 \u00b7 t 3/4");
}

TEST(Planes, ReduceAveragesBlocks) {
    SamplePlane p(5, 3, SampleType::u16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) p.set_value(x, y, 10 * x + y);
    // The size rounds up, 5 x 3 to 3 x 2, so leftover columns and rows form smaller blocks. These
    // are divided by their own pixel count; the corner block holds the single sample 42.
    const SamplePlane r = reduce_plane(p, 2);
    ASSERT_EQ(r.width(), 3);
    ASSERT_EQ(r.height(), 2);
    EXPECT_EQ(r.value(0, 0), 6);   // (0 + 10 + 1 + 11) / 4 = 5.5, rounded
    EXPECT_EQ(r.value(2, 0), 41);  // the edge column alone: (40 + 41) / 2 = 40.5
    EXPECT_EQ(r.value(2, 1), 42);
    EXPECT_EQ(reduce_plane(p, 1), p);
    // The crop starts one row above the plane and ends one column past it. Its first row and last
    // column therefore have no source and read 0, while its second row shows 30 and 40 from row 0.
    const SamplePlane c = crop_plane(p, 3, -1, 3, 2);
    EXPECT_EQ(c.value(0, 0), 0);   // outside
    EXPECT_EQ(c.value(0, 1), 30);
    EXPECT_EQ(c.value(1, 1), 40);
    EXPECT_EQ(c.value(2, 1), 0);
}

TEST(MapPlanes, NaNShowsTheLowEndOrTheBackground) {
    SamplePlane a(3, 1, SampleType::f32), b(3, 1, SampleType::f32);
    a.set_value(0, 0, 0.5);
    a.set_value(1, 0, std::numeric_limits<double>::quiet_NaN());
    a.set_value(2, 0, 1.0);
    for (int x = 0; x < 3; ++x) b.set_value(x, 0, 1.0);
    b.set_value(2, 0, std::numeric_limits<double>::quiet_NaN());
    DisplaySettings s;
    s.channels = {channel(NamedLut::viridis, {0, 1})};
    const ColorTable viridis = ChannelLut(NamedLut::viridis).colors();
    RgbImage out = map_planes({a}, s);
    EXPECT_EQ(out.pixel(1, 0), viridis[0]);  // as it always was: the low end
    s.nan_background = true;
    s.background = {1, 2, 3};
    out = map_planes({a}, s);
    EXPECT_EQ(out.pixel(0, 0), viridis[128]);
    EXPECT_EQ(out.pixel(1, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(out.pixel(2, 0), viridis[255]);
    // Merged: where any shown channel has no value, the pixel is the background.
    s.channels = {channel(NamedLut::green, {0, 1}), channel(NamedLut::magenta, {0, 1})};
    out = map_planes({a, b}, s);
    EXPECT_EQ(out.pixel(0, 0), add_colors(ChannelLut(NamedLut::green).colors()[128], Rgb{255, 0, 255}));
    EXPECT_EQ(out.pixel(1, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(out.pixel(2, 0), (Rgb{1, 2, 3}));
    // A channel left out does not count.
    s.channels[1].active = false;
    EXPECT_EQ(map_planes({a, b}, s).pixel(2, 0), (Rgb{0, 255, 0}));
}

}  // namespace
}  // namespace velkaro
