// velkaro-render's usage errors: one line naming the flag or value, the usage, a pointer to the
// help, exit status 2, and nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render_process.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

using testing::RenderProcessTest;
using testing::Result;

class RenderUsage : public RenderProcessTest {};

using testing::kUsageAndHint;

TEST_F(RenderUsage, EachMistakeIsOneLineNamingItThenTheUsage) {
    write_figure_file(RgbImage(12, 10), path("a.png"));
    const std::string out = path("x.png");
    struct Case {
        std::vector<std::string> args;  // before the panel a.png
        std::string line;               // the first line on standard error
    };
    const std::vector<Case> cases = {
        {{"-o", out, "--frobnicate"}, "unknown option --frobnicate"},
        {{"-o", out, "--frobnicate=3"}, "unknown option --frobnicate"},
        {{"-o", out, "--Cols", "3"}, "unknown option --Cols"},
        {{"-o", out, "-x"}, "unknown option -x"},
        {{"-o", out, "-5.png"}, "unknown option -5.png"},
        {{"-o" + out}, "unknown option -o" + out},
        {{"--no-labels=1", "-o", out}, "option --no-labels takes no value"},
        {{"-o", out, "--scale-bar="}, "option --scale-bar takes no value"},
        {{"-o", out, "--scale-bar-pos", "0.5"}, "--scale-bar-pos needs two numbers FX,FY, not 0.5"},
        {{"-o", out, "--width", "3m"},
         "--width needs a width from 20 to 500 mm (such as 183mm, 18.3cm or 7.2in) or natural, not \"3m\""},
        {{"-o", out, "--line-width=0"},
         "--line-width needs a size in points above 0 and at most 100 (such as 8pt), not \"0\""},
        {{"-o", out, "--pixel-size", "A"},
         "--pixel-size needs LETTER=SIZE with a size above 0 and at most 1 m, such as A=0.325um, not A"},
        {{"-o", out, "--display", "A=1"}, "--display needs START,END or START,END,GAMMA, not A=1"},
        {{"-o", out, "--cell-shape", "4:0"}, "--cell-shape needs square, first or a ratio W:H such as 4:3, not 4:0"},
        {{"-o", out, "--gap", "2 furlongs"},
         "--gap needs a length of 0 or more: pixels (20), mm (2mm) or pt (6pt), at most 10000 px or 100 mm, not 2 "
         "furlongs"},
        {{"-o", out, "--margin=-1"},
         "--margin needs a length of 0 or more: pixels (20), mm (2mm) or pt (6pt), at most 10000 px or 100 mm, not -1"},
        {{"-o", out, "--lines", "dotted"}, "--lines needs around or none, not dotted"},
        {{"-o", out, "--span", "A=2"}, "--span needs LETTER=COLSxROWS with 1 to 12 columns and rows, such as A=2x2, not A=2"},
        // Spans name panels once the grid is known.
        {{"-o", out, "--span", "B=2x1"},
         "--span: panel B=2x1 does not fit the 2 \u00d7 2 grid from its cell (column 2, row 1)"},
        {{"-o", out, "--span", "A=2x2", "--span", "B=1x1"}, "--span: panel B is not a panel of the 2 \u00d7 2 grid"},
        {{"-o", out, "--cols", "3", "--span", "B=1x2", "--span", "D=2x1"},
         "--span: panel D=2x1 would cover a cell of another panel"},
        {{"-o", out, path("a.png") + "@0,0,0,5"},
         "the crop rectangle of " + path("a.png") + "@0,0,0,5 needs a width and height of at least 1"},
        // The first mistake on the line is named, whatever its kind.
        {{"--bogus", "-o", out, "--width", "3m"}, "unknown option --bogus"},
        {{"--width", "3m", "--bogus", "-o", out}, "--width needs a width from 20 to 500 mm (such as 183mm, 18.3cm "
                                                  "or 7.2in) or natural, not \"3m\""},
        // A flag that names one file is given once.
        {{"-o", out, "--output", path("y.png")}, "-o is given twice (" + out + " and " + path("y.png") + "); give one file"},
        {{"--figure=f", "-o", out, "--figure", "g"}, "--figure is given twice (f and g); give one file"},
        // What the flags say together.
        {{"--cols", "3"}, "no output file (-o OUT)"},
        {{"-o", " "}, "the output file name is empty"},
        {{"-o", path("") + "/"}, "the output names a folder: " + path("") + "/"},
        {{"--figure", path("f.velkaro"), "--layout", path("l.json"), "-o", out},
         "--figure and --layout cannot be combined"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(path("a.png"));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, "velkaro-render: " + c.line + "\n" + kUsageAndHint);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files(), std::vector<std::string>{"a.png"}) << c.line;
    }
}

TEST_F(RenderUsage, AFlagWithoutItsValueAtTheEndIsNamedAsTyped) {
    for (const std::string flag : {"-o", "--output", "--cols", "--scale-bar-label", "--save-figure"}) {
        const Result r = run({path("a.png"), flag});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velkaro-render: option " + flag + " needs a value\n" + kUsageAndHint);
    }
}

TEST_F(RenderUsage, HelpAndVersionExitWithZeroUnlessTheLineHasAMistake) {
    const Result help = run({"--cols", "3", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: velkaro-render [options] -o OUT PANEL...\n", 0), 0u);
    EXPECT_EQ(run({"--help"}).out, help.out);
    EXPECT_EQ(help.err, "");
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velkaro-render ", 0), 0u);
    const Result mistaken = run({"--help", "--frobnicate"});
    EXPECT_EQ(mistaken.status, 2);
    EXPECT_EQ(mistaken.out, "");
    EXPECT_EQ(run({"--version=1"}).status, 2);
}

}  // namespace
}  // namespace velkaro
