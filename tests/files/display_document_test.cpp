#include "velkaro/files/display_document.h"

#include <gtest/gtest.h>

#include "files/temp_dir.h"
#include "velkaro/files/figure_document.h"

namespace velkaro {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;

DisplaySettings sample_display() {
    DisplaySettings d;
    d.z = 3;
    d.t = 1;
    ChannelDisplay a;
    a.lut = NamedLut::green;
    a.window = DisplayWindow{100, 3850.5};
    a.gamma = 0.75;
    ChannelDisplay b;
    b.active = false;
    b.lut = ChannelLut::ramp({255, 128, 0});
    b.invert = true;  // and the automatic window
    ChannelDisplay c;
    ColorTable odd = ChannelLut(NamedLut::hot).colors();
    odd[10] = {1, 2, 3};
    c.lut = ChannelLut::table(odd);
    c.window = DisplayWindow{-0.5, 1e-3};
    d.channels = {a, b, c};
    return d;
}

TEST(DisplayDocument, FigureFileRoundTripKeepsEveryDisplaySetting) {
    TempDir tmp;
    FigureDocument doc;
    doc.layout.window_geometry = "";  // what a document holds without a geometry
    doc.panels.resize(4);
    doc.panels[0] = FigurePanel{tmp.file("a.tif"), std::nullopt, std::nullopt, false, sample_display()};
    doc.panels[1] = FigurePanel{tmp.file("b.png"), std::array{1, 2, 3, 4}, 0.5};  // no display
    const std::string file = tmp.file("fig.velkaro");
    save_figure_file(file, doc);
    const std::string text = read_bytes(file);
    EXPECT_NE(text.find("\"pixel_size_um\": null, \"display\": {\"z\": 4, \"t\": 2, \"channels\": "
                        "[{\"active\": true, \"lut\": \"green\", \"window\": [100.0, 3850.5], "
                        "\"gamma\": 0.75, \"invert\": false}, {\"active\": false, \"lut\": "
                        "\"#ff8000\", \"window\": null, \"gamma\": 1.0, \"invert\": true}, "),
              std::string::npos)
        << text;
    // A panel without display settings is written exactly as before.
    EXPECT_NE(text.find("{\"path\": \"b.png\", \"crop\": [1, 2, 3, 4], \"pixel_size_um\": 0.5}"),
              std::string::npos);

    std::string reason;
    const auto back = load_figure_file(file, &reason);
    ASSERT_TRUE(back) << reason;
    EXPECT_TRUE(back->problems.empty()) << back->problems.front();
    EXPECT_EQ(back->doc, doc);
    EXPECT_EQ(back->doc.panels[1]->display, std::nullopt);
    EXPECT_EQ(text.find("\"nan\""), std::string::npos);  // written only when set

    // NaN as the background is kept; the background itself is the figure's, not saved.
    doc.panels[0]->display->nan_background = true;
    save_figure_file(file, doc);
    EXPECT_NE(read_bytes(file).find("], \"nan\": \"background\"}"), std::string::npos);
    const auto again = load_figure_file(file, &reason);
    ASSERT_TRUE(again) << reason;
    EXPECT_TRUE(again->doc.panels[0]->display->nan_background);
}

TEST(DisplayDocument, ProjectionsAreWrittenOnlyWhenChosen) {
    DisplaySettings d = sample_display();
    EXPECT_EQ(display_settings_text(d).find("projection"), std::string::npos);
    d.projection = Projection{ProjectionMethod::mean, 2, 9};
    const std::string text = display_settings_text(d);
    EXPECT_NE(text.find(", \"projection\": {\"method\": \"mean\", \"slices\": [3, 10]}}"), std::string::npos) << text;
    std::vector<std::string> problems;
    const auto back = read_display_settings(Value::parse(text), "Panel A: ", problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
}

TEST(DisplayDocument, EachBadValueFallsBackWithItsOwnSentence) {
    struct Case {
        const char* display;
        const char* problem;  // empty: none
    };
    const Case cases[] = {
        {R"({"z": 2, "channels": [{"lut": "cyan"}]})", ""},
        {R"("bright")", "Panel A: \u201cdisplay\u201d is not an object"},
        {R"({"z": 0})", "\u201cz\u201d is not a whole number from 1"},
        {R"({"t": 1.5})", "\u201ct\u201d is not a whole number from 1"},
        {R"({"channels": 3})", "\u201cchannels\u201d is not a list"},
        {R"({"channels": [4]})", "channel 1: not an object"},
        {R"({"channels": [{"lut": "plaid"}]})", "channel 1: \u201clut\u201d is not a colour table; grays"},
        {R"({"channels": [{}, {"lut": "#12345"}]})", "channel 2: \u201clut\u201d is not a colour table; green"},
        {R"({"channels": [{"lut": {"table": "00"}}]})", "\u201clut\u201d is not a colour table"},
        {R"({"channels": [{"window": [5, 5]}]})", "\u201cwindow\u201d is not [start, end]"},
        {R"({"channels": [{"window": [1, "9"]}]})", "\u201cwindow\u201d is not [start, end]"},
        {R"({"channels": [{"window": [-1e308, 1e308]}]})", "a finite width"},
        {R"({"z": 1073741825, "t": 4000000000})", ""},  // beyond any stack: said when it is opened
        {R"({"channels": [{"gamma": 0}]})", "\u201cgamma\u201d is not a number from 0.1 to 10"},
        {R"({"channels": [{"active": 1}]})", "\u201cactive\u201d is not true or false"},
        {R"({"channels": [{"invert": "yes"}]})", "\u201cinvert\u201d is not true or false"},
        {R"({"z": 2, "projection": {"method": "sum", "slices": [2, 9]}})", ""},
        {R"({"projection": "max"})", "\u201cprojection\u201d is not {"},
        {R"({"projection": {"method": "median", "slices": [1, 4]}})", "\u201cprojection\u201d is not {"},
        {R"({"projection": {"method": "max", "slices": [4, 1]}})", "\u201cprojection\u201d is not {"},
        {R"({"projection": {"method": "max", "slices": [0, 3]}})", "\u201cprojection\u201d is not {"},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"version": 1, "panels": [{"path": "a.tif", "display": )") +
                                 c.display + "}]}";
        const FigureReadResult r = read_figure_document(Value::parse(json), "/figs");
        if (*c.problem == '\0') {
            EXPECT_TRUE(r.problems.empty()) << c.display;
        } else {
            ASSERT_EQ(r.problems.size(), 1u) << c.display;
            EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << c.display << " gave " << r.problems[0];
        }
        ASSERT_TRUE(r.doc.panels[0]) << c.display;  // the image is kept whatever its display
    }
    // What is usable is kept beside what is not.
    const FigureReadResult r = read_figure_document(
        Value::parse(R"({"version": 1, "panels": [{"path": "a.tif", "display": {"z": 3, "channels": [)"
                     R"({"lut": "magenta", "window": [1, 2], "gamma": 99, "invert": true}]}}]})"),
        "/figs");
    const DisplaySettings& d = *r.doc.panels[0]->display;
    EXPECT_EQ(d.z, 2);
    EXPECT_EQ(d.channels[0].lut, ChannelLut(NamedLut::magenta));
    EXPECT_EQ(d.channels[0].window, (DisplayWindow{1, 2}));
    EXPECT_EQ(d.channels[0].gamma, 1.0);
    EXPECT_TRUE(d.channels[0].invert);
    // An older file has no display: the panel reads as it always did.
    const FigureReadResult old = read_figure_document(
        Value::parse(R"({"version": 1, "panels": [{"path": "a.tif", "crop": null, "pixel_size_um": null}]})"), "/figs");
    EXPECT_EQ(old.doc.panels[0], (FigurePanel{"/figs/a.tif", std::nullopt, std::nullopt}));
}

TEST(DisplayDocument, TablesAsText) {
    for (NamedLut lut : kNamedLuts) EXPECT_EQ(lut_from_value(Value::parse(lut_text(lut))), ChannelLut(lut));
    const ChannelLut ramp = ChannelLut::ramp({1, 2, 250});
    EXPECT_EQ(lut_text(ramp), "\"#0102fa\"");
    EXPECT_EQ(lut_from_value(Value::parse(lut_text(ramp))), ramp);
    EXPECT_EQ(lut_from_value(Value("#FF00FF")), ChannelLut(NamedLut::magenta));
    ColorTable odd{};
    for (int i = 0; i < 256; ++i) odd[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i)};
    const ChannelLut table = ChannelLut::table(odd);
    EXPECT_EQ(lut_from_value(Value::parse(lut_text(table))), table);
    EXPECT_EQ(lut_from_value(Value(3)), std::nullopt);
}

}  // namespace
}  // namespace velkaro
