// velkaro-render with the figure's words: the flags for headers, texts, channel names, bars on
// several panels, letter style and font, their usage errors, and the same figure from the flags
// and from the figure file they save.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "cli/render_process.h"
#include "support/stack_tiff.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

using testing::Result;
using testing::Samples;
using testing::slurp;
using testing::StackTiff;

using testing::kUsageAndHint;

class RenderWords : public testing::RenderProcessTest {
protected:
    // A two-channel OME-TIFF whose channels are named, `um` micrometres a pixel.
    std::string named_stack(const std::string& name, unsigned seed, double um) {
        const int w = 300, h = 300;
        StackTiff t;
        std::string ome = testing::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681}, "uint16",
                                                   " PhysicalSizeX=\"" + std::to_string(um) + "\" PhysicalSizeXUnit=\"\u00b5m\"");
        for (const char* channel : {"DAPI", "GFP"}) {
            const std::size_t at = ome.find("SamplesPerPixel=\"1\"", ome.find(channel[0] == 'D' ? "Channel:0:0" : "Channel:0:1"));
            ome.insert(at, std::string("Name=\"") + channel + "\" ");
        }
        t.description = ome;
        t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, seed)));
        t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, seed + 1, 300, 2500)));
        testing::write_file(path(name), testing::write_stack_tiff(t));
        return path(name);
    }
    // Every word: the figure of a 3 x 2 split-channel figure at a print width.
    std::vector<std::string> word_flags() const {
        return {"--cols", "3", "--rows", "2", "--width", "120mm", "--column-header", "1=DAPI", "--column-header",
                "2=GFP", "--column-header", "3=Merge", "--row-header", "1=Control", "--row-header", "2=Treated",
                "--scale-bar", "--scale-bar-label", "20 \u00b5m", "--scale-bar-panels", "all", "--scale-bar-color",
                "#ffffff", "--label-color", "#ffff00", "--letter-style", "a", "--bold-letters", "--font",
                "Liberation Sans", "--text", "A:top-right={channels}", "--text", "C:top-right={channels}", "--text",
                "F:bottom-left={file} {z}", "--text-size", "7pt", "--text-outline", "--channels", "A=1",
                "--channels", "D=2", "--channel-names", "D=,Green"};
    }
};

TEST_F(RenderWords, BadValuesAreUsageErrorsNamingTheFlag) {
    write_figure_file(RgbImage(12, 10), path("a.png"));
    const std::string out = path("x.png");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--column-header", "DAPI"},
         "--column-header needs COLUMNS=TEXT, such as 1=DAPI or 2-3=Merge (counted from 1, at most 12), not DAPI"},
        {{"--row-header", "0=Control"},
         "--row-header needs ROWS=TEXT, such as 1=Control or 1-2=Treated (counted from 1, at most 12), not 0=Control"},
        {{"--row-headers", "upright"}, "--row-headers is level or turned, not upright"},
        {{"--header-size", "8em"},
         "--header-size needs a size such as 8pt (above 0, at most 100 pt) or 40px (1 to 2000 px), not 8em"},
        {{"--text-size", "0"},
         "--text-size needs a size such as 8pt (above 0, at most 100 pt) or 40px (1 to 2000 px), not 0"},
        {{"--text", "A=10 min"},
         "--text needs LETTER:PLACE=TEXT, such as \"A:bottom-left=10 min\" (places: top-left, top, top-right, left, "
         "centre, right, bottom-left, bottom, bottom-right), not A=10 min"},
        {{"--text", "A:middle=x"},
         "--text needs LETTER:PLACE=TEXT, such as \"A:bottom-left=10 min\" (places: top-left, top, top-right, left, "
         "centre, right, bottom-left, bottom, bottom-right), not A:middle=x"},
        {{"--channel-names", "DAPI,GFP"}, "--channel-names needs LETTER=NAME,NAME\u2026, such as A=DAPI,GFP, not DAPI,GFP"},
        {{"--scale-bar-panels", "some"}, "--scale-bar-panels is all or panel letters such as A,C, not some"},
        {{"--letter-style", "(A)"}, "--letter-style is A, a, (a) or A., not (A)"},
        {{"--font", "Arial"}, "--font is \"DejaVu Sans\" or \"Liberation Sans\", not Arial"},
        // Letters that name no panel of the grid, once the grid is known.
        {{"--text", "E:top=x"}, "--text names no panel: E"},
        {{"--channel-names", "Q=a"}, "--channel-names names no panel: Q"},
        {{"--scale-bar-panels", "A,F"}, "--scale-bar-panels names no panel of the 2 x 2 grid: A,F"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path("a.png"));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, "velkaro-render: " + c.line + "\n" + kUsageAndHint);
        EXPECT_EQ(files(), std::vector<std::string>{"a.png"}) << c.line;
    }
}

TEST_F(RenderWords, TheFigureFromItsFlagsAndFromItsFigureFileIsTheSame) {
    const std::string control = named_stack("control.ome.tif", 10, 0.65);
    const std::string treated = named_stack("treated.ome.tif", 20, 0.325);
    const std::vector<std::string> panels = {control, control, control, treated, treated, treated};
    for (const char* suffix : {".png", ".pdf"}) {
        SCOPED_TRACE(suffix);
        std::vector<std::string> args = word_flags();
        args.insert(args.end(), {"-o", path(std::string("flags") + suffix), "--save-figure", path("fig.velkaro")});
        args.insert(args.end(), panels.begin(), panels.end());
        const Result a = run(args);
        ASSERT_EQ(a.status, 0) << a.err;
        // Nothing to say of the words; the panels' windows are their own (the split channels
        // are compared by eye, not by value).
        std::istringstream lines(a.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.find("under different windows"), std::string::npos) << line;
        }
        const Result b = run({"--figure", path("fig.velkaro"), "-o", path(std::string("file") + suffix)});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(slurp(path(std::string("flags") + suffix)), slurp(path(std::string("file") + suffix)));
    }
    // The file keeps the words and the given names, not the texts filled.
    const std::string fig = slurp(path("fig.velkaro"));
    for (const char* kept : {R"("column_headers": [{"columns": "1", "text": "DAPI"})", R"("scale_bar_panels": "all")",
                             R"("font": "Liberation Sans")", R"("letter_style": "a")", R"("channel_names": ["", "Green"])",
                             R"("F": [{"place": "bottom-left", "text": "{file} {z}", "size": "7pt", "outline": true}])"}) {
        EXPECT_NE(fig.find(kept), std::string::npos) << kept << " in " << fig;
    }

    // Drawn, the placeholders are the panels' own: the file's channel names, as shown.
    std::vector<std::string> svg = word_flags();
    svg.insert(svg.end(), {"-o", path("words.svg")});
    svg.insert(svg.end(), panels.begin(), panels.end());
    ASSERT_EQ(run(svg).status, 0);
    // The characters of each text element, without the spans that place them.
    std::vector<std::string> texts;
    const std::string svg_text = slurp(path("words.svg"));
    const std::regex element("<text[^>]*>(.*?)</text>");
    for (auto it = std::sregex_iterator(svg_text.begin(), svg_text.end(), element); it != std::sregex_iterator(); ++it) {
        texts.push_back(std::regex_replace((*it)[1].str(), std::regex("<[^>]+>"), ""));
    }
    const auto shown = [&](const std::string& words) { return std::find(texts.begin(), texts.end(), words) != texts.end(); };
    EXPECT_EQ(texts.size(), 6u + 5u + 3u + 6u);  // letters, headers, texts, bar labels
    EXPECT_TRUE(shown("DAPI / GFP")) << "panel C merges both";
    EXPECT_TRUE(shown("treated.ome ")) << "{file} of panel F, and no slice to show";
    EXPECT_TRUE(shown("DAPI")) << "panel A shows its first channel";
    EXPECT_TRUE(shown("Control"));
}

TEST_F(RenderWords, PanelsWithoutAPixelSizeAreNamedAndGetNoBar) {
    const std::string control = named_stack("control.ome.tif", 10, 0.65);
    write_figure_file(RgbImage(200, 200, Rgb{40, 40, 40}), path("plain.png"));
    const Result r = run({"--cols", "2", "--rows", "1", "--scale-bar", "--scale-bar-label", "20 \u00b5m",
                          "--scale-bar-panels", "all", "-o", path("out.png"), control, path("plain.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "velkaro-render: warning: Panel B has no pixel size: it has no scale bar. Give it one with "
                     "--pixel-size B=...\n");
    // Listed instead, it gets the typed length, and the guess is named as always.
    const Result listed = run({"--cols", "2", "--rows", "1", "--scale-bar", "--scale-bar-label", "20 \u00b5m",
                               "--scale-bar-panels", "A,B", "-o", path("out.png"), control, path("plain.png")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "velkaro-render: warning: Panel B has no pixel size: its scale bar length is a guess. "
                          "Give it one with --pixel-size B=...\n");
}

TEST_F(RenderWords, HelpDocumentsTheWordsFlags) {
    const Result r = run({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* flag : {"--column-header COLUMNS=TEXT", "--row-header ROWS=TEXT", "--row-headers level|turned",
                             "--header-size SIZE", "--header-color COLOUR", "--bold-headers", "--text LETTER:PLACE=TEXT",
                             "--text-size SIZE", "--text-color COLOUR", "--text-outline", "--channel-names LETTER=NAME",
                             "--scale-bar-panels all|LETTERS", "--scale-bar-color COLOUR", "--letter-style STYLE",
                             "--bold-letters", "--font FAMILY"}) {
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
    }
}

}  // namespace
}  // namespace velkaro
