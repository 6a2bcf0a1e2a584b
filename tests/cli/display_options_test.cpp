#include "velkaro/cli/display_options.h"

#include <gtest/gtest.h>

#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

TEST(DisplayOptions, ParseWhatTheTextSays) {
    const DisplayOption d = parse_display_option("--display", "A:2=100,4000.5,0.8");
    EXPECT_EQ(d.kind, DisplayOptionKind::display);
    EXPECT_EQ(d.panel, "A");
    EXPECT_EQ(d.channel, 2);
    EXPECT_EQ(d.window, (DisplayWindow{100, 4000.5}));
    EXPECT_EQ(d.gamma, 0.8);
    const DisplayOption all = parse_display_option("--display", "b=-1.5,2");
    EXPECT_EQ(all.panel, "B");
    EXPECT_EQ(all.channel, std::nullopt);
    EXPECT_EQ(all.gamma, std::nullopt);

    EXPECT_EQ(parse_display_option("--lut", "A=Green").lut, ChannelLut(NamedLut::green));
    // A colour by its value: an Okabe-Ito colour as its ramp, a pure one as its table.
    const DisplayOption oi = parse_display_option("--channels", "A=1:#E69F00,2:#00ff00");
    EXPECT_EQ(oi.channels[0].second, ChannelLut::ramp({0xE6, 0x9F, 0x00}));
    EXPECT_EQ(oi.channels[1].second, ChannelLut(NamedLut::green));
    const DisplayOption c = parse_display_option("--channels", "AB=1:red,3,2:grays");
    EXPECT_EQ(c.panel, "AB");
    ASSERT_EQ(c.channels.size(), 3u);
    EXPECT_EQ(c.channels[0], (std::pair<int, std::optional<ChannelLut>>{1, ChannelLut(NamedLut::red)}));
    EXPECT_EQ(c.channels[1], (std::pair<int, std::optional<ChannelLut>>{3, std::nullopt}));
    const DisplayOption p = parse_display_option("--plane", "A=z5,t1");
    EXPECT_EQ(p.z, 5);
    EXPECT_EQ(p.t, 1);
    EXPECT_EQ(parse_display_option("--plane", "A=t3").z, std::nullopt);
    EXPECT_EQ(parse_display_option("--invert", "C:3").channel, 3);
    EXPECT_EQ(parse_display_option("--invert", "C").channel, std::nullopt);
    const DisplayOption every = parse_display_option("--project", "a=Mean");
    EXPECT_EQ(every.kind, DisplayOptionKind::project);
    EXPECT_EQ(every.method, ProjectionMethod::mean);
    EXPECT_EQ(every.slices, std::nullopt);
    EXPECT_EQ(parse_display_option("--project", "B=max:3-10").slices, (std::pair{3, 10}));
    EXPECT_EQ(parse_series_option(" c = 2 "), (std::pair<std::string, int>{"C", 1}));
    EXPECT_EQ(parse_link_option("A,b, C"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(DisplayOptions, TextThatCannotMeanAnythingIsRefused) {
    const std::pair<const char*, const char*> bad[] = {
        {"--display", "A=100"},           {"--display", "A=100,50"},     {"--display", "A=5,5"},
        {"--display", "A=1,2,0"},         {"--display", "A=1,2,11"},     {"--display", "A=x,2"},
        {"--display", "A:0=1,2"},         {"--display", "1=1,2"},        {"--display", "A=1,2,3,4"},
        {"--display", "A=nan,2"},         {"--lut", "A=plaid"},          {"--lut", "A:1=red"},
        {"--lut", "A"},                   {"--channels", "A=0"},         {"--channels", "A=1:blue,1"},
        {"--channels", "A="},             {"--channels", "A=1:"},        {"--plane", "A=5"},
        {"--plane", "A=z0"},              {"--plane", "A=z2,z3"},        {"--plane", "A=x2"},
        {"--invert", "A=1"},              {"--invert", ""},              {"--invert", "A:x"},
        {"--lut", "A=#E69F0"},            {"--lut", "A=#E69F0G"},        {"--channels", "A=1:#-1ff00"},
        {"--display", "A=-1e308,1e308"},  {"--display", "A=-1.7e308,1e308"},
        {"--project", "A=median"},        {"--project", "A=max:3"},      {"--project", "A=max:0-2"},
        {"--project", "A=max:4-2"},       {"--project", "A:1=max"},      {"--project", "A"},
    };
    for (const auto& [name, value] : bad) {
        EXPECT_THROW(parse_display_option(name, value), DisplayOptionError) << name << " " << value;
    }
    for (const char* value : {"A", "A=0", "A=x", "=2", "A=2.5", "A=-1"}) {
        EXPECT_THROW(parse_series_option(value), DisplayOptionError) << value;
    }
    for (const char* value : {"A", "A,A", "A,,B", "A,1", ""}) {
        EXPECT_THROW(parse_link_option(value), DisplayOptionError) << value;
    }
}

ImageInfo stack_info(int channels, int slices, int frames) {
    ImageInfo info;
    info.picture = false;
    info.type = SampleType::u16;
    info.layout.channels = channels;
    info.layout.slices = slices;
    info.layout.frames = frames;
    info.layout.hints.resize(static_cast<std::size_t>(channels));
    return info;
}

DisplaySettings apply(const ImageInfo& info, const std::vector<std::pair<const char*, const char*>>& args) {
    std::vector<DisplayOption> options;
    for (const auto& [name, value] : args) options.push_back(parse_display_option(name, value));
    return apply_display_options(DisplaySettings{}, info, options, "A");
}

TEST(DisplayOptions, AppliedInAFixedOrderToTheNamedChannels) {
    const ImageInfo info = stack_info(3, 5, 2);
    // --lut after --channels whatever the order on the command line.
    const DisplaySettings s = apply(info, {{"--lut", "A=hot"}, {"--channels", "A=2"}, {"--plane", "A=z4,t2"},
                                           {"--display", "A=10,20"}, {"--display", "A:2=5,50,2"},
                                           {"--invert", "A:3"}, {"--display", "B=1,2"}});
    EXPECT_EQ(s.z, 3);
    EXPECT_EQ(s.t, 1);
    EXPECT_FALSE(s.channels[0].active);
    EXPECT_TRUE(s.channels[1].active);
    EXPECT_FALSE(s.channels[2].active);
    EXPECT_EQ(s.channels[1].lut, ChannelLut(NamedLut::hot));
    EXPECT_EQ(s.channels[0].lut, ChannelLut(NamedLut::magenta));  // untouched
    EXPECT_EQ(s.channels[0].window, (DisplayWindow{10, 20}));
    EXPECT_EQ(s.channels[1].window, (DisplayWindow{5, 50}));
    EXPECT_EQ(s.channels[1].gamma, 2.0);
    EXPECT_EQ(s.channels[0].gamma, 1.0);
    EXPECT_TRUE(s.channels[2].invert);
    EXPECT_FALSE(s.channels[1].invert);

    // A channel without a table keeps its own; one with a table takes it.
    const DisplaySettings m = apply(info, {{"--channels", "A=3,1:red"}});
    EXPECT_EQ(m.channels[2].lut, ChannelLut(NamedLut::cyan));
    EXPECT_EQ(m.channels[0].lut, ChannelLut(NamedLut::red));
    EXPECT_FALSE(m.channels[1].active);
    // Without display options nothing changes but the fit to the file.
    const DisplaySettings none = apply(info, {});
    EXPECT_EQ(none, fit_display(DisplaySettings{}, info));
    EXPECT_EQ(none.channels[0].window, std::nullopt);  // automatic
}

TEST(DisplayOptions, WhatThePictureLacksIsNamed) {
    const ImageInfo info = stack_info(2, 5, 1);
    const std::pair<std::vector<std::pair<const char*, const char*>>, const char*> cases[] = {
        {{{"--plane", "A=z6"}}, "slice z6 of panel A, which has 5"},
        {{{"--plane", "A=t2"}}, "frame t2 of panel A, which has 1"},
        {{{"--display", "A:3=1,2"}}, "channel 3 of panel A, which has 2 channels"},
        {{{"--channels", "A=1,4"}}, "channel 4 of panel A"},
        {{{"--invert", "A:5"}}, "channel 5"},
        {{{"--lut", "A=green"}}, "panel A shows 2 channels"},
    };
    for (const auto& [args, message] : cases) {
        try {
            apply(info, args);
            ADD_FAILURE() << message;
        } catch (const DisplayOptionError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // --lut on a one-channel picture.
    EXPECT_EQ(apply(stack_info(1, 1, 1), {{"--lut", "A=cubehelix"}}).channels[0].lut, ChannelLut(NamedLut::cubehelix));
}

}  // namespace
}  // namespace velkaro
