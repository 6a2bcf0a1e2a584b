// The window's command line as plain rules: options, "--", what the files become, and the grid
// that holds a number of images.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velkaro/app/window/command_line.h"

namespace velkaro {
namespace {

using Args = std::vector<std::string>;
using Action = CommandLine::Action;

TEST(CommandLineParse, OptionsFilesAndTheDoubleDash) {
    struct Case {
        Args args;
        Action action;
        Args files;
    };
    const std::vector<Case> cases = {
        {{}, Action::run, {}},
        {{"a.png", "fig.velkaro"}, Action::run, {"a.png", "fig.velkaro"}},
        {{"--help"}, Action::help, {}},
        {{"-h"}, Action::help, {}},
        {{"a.png", "--version"}, Action::version, {}},
        {{"--version", "--help"}, Action::version, {}},
        {{"--help", "--bogus"}, Action::help, {}},
        // After "--" nothing is an option: a file may be called "--help" or "-x.png".
        {{"--", "--help", "-x.png", "--"}, Action::run, {"--help", "-x.png", "--"}},
        {{"a.png", "--", "-"}, Action::run, {"a.png", "-"}},
        // "-" alone is a name, as for other programs; an empty argument is kept to be reported.
        {{"-", ""}, Action::run, {"-", ""}},
        {{"--bogus", "--help"}, Action::usage_error, {}},
        {{"-platform"}, Action::usage_error, {}},
        {{"--help=1"}, Action::usage_error, {}},
    };
    for (const Case& c : cases) {
        const CommandLine cl = parse_command_line(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(cl.action, c.action) << shown;
        EXPECT_EQ(cl.files, c.files) << shown;
    }
    // The error names the option quoted for a terminal.
    EXPECT_EQ(parse_command_line({"--fast\n"}).error, "unknown option '--fast\\n'");
    EXPECT_EQ(command_line_usage_error("unknown option '-x'"),
              "velkaro: unknown option '-x'\nTry 'velkaro --help' for more information.\n");
}

TEST(CommandLineParse, TheToolkitsOwnOptionsCanBePassedOverBeforeItStarts) {
    struct Case {
        Args args;
        Action action;
        Args files;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, Action::usage_error, {}},
        {{"-platform", "offscreen", "a.png"}, Action::run, {"a.png"}},
        {{"--platform", "offscreen", "-reverse", "--style=fusion", "a.png"}, Action::run, {"a.png"}},
        {{"-style", "fusion", "-qwindowgeometry", "400x300+0+0", "--help"}, Action::help, {}},
        {{"-reverse", "--bogus", "a.png"}, Action::usage_error, {}},
        {{"-platformfoo"}, Action::usage_error, {}},
        {{"-reverse=1"}, Action::usage_error, {}},
        // A value is never taken from after "--", where the toolkit does not look.
        {{"-style", "--", "-x.png"}, Action::run, {"-x.png"}},
        {{"-platform"}, Action::run, {}},
    };
    for (const Case& c : cases) {
        const CommandLine cl = parse_command_line(c.args, /*skip_toolkit_options=*/true);
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(cl.action, c.action) << shown;
        EXPECT_EQ(cl.files, c.files) << shown;
    }
    EXPECT_EQ(parse_command_line({"-reverse", "--fast"}, true).error, "unknown option '--fast'");
}

TEST(CommandLineParse, TheToolkitSeesOnlyTheArgumentsBeforeTheDoubleDash) {
    EXPECT_EQ(toolkit_argument_count({"-platform", "offscreen", "a.png"}), 3u);
    EXPECT_EQ(toolkit_argument_count({"-style", "fusion", "--", "-platform", "x"}), 2u);
    EXPECT_EQ(toolkit_argument_count({"--"}), 0u);
    EXPECT_EQ(toolkit_argument_count({}), 0u);
}

TEST(CommandLineParse, HelpAndVersionTexts) {
    EXPECT_TRUE(command_line_help().starts_with("Usage: velkaro [OPTION]... [FILE]...\n"));
    EXPECT_NE(command_line_help().find("second, independent window"), std::string::npos);
    // Every export format, and what PDF and SVG hold.
    EXPECT_NE(command_line_help().find("PNG, JPEG, TIFF, PDF or SVG"), std::string::npos);
    EXPECT_NE(command_line_help().find("at a print width, every picture resampled to its printed size"),
              std::string::npos);
    EXPECT_EQ(command_line_help().find("PNG, JPEG or TIFF"), std::string::npos);
    EXPECT_TRUE(command_line_version().starts_with("velkaro "));
    EXPECT_TRUE(command_line_version().ends_with("\n"));
}

TEST(OpenRequestPlan, OneFigureOrImagesAndTheRestRefused) {
    {
        const OpenRequest r = plan_open_request({"a.tif", "b.JPG", "c", ".velkaro"});
        EXPECT_FALSE(r.figure);
        // Images are recognised by their bytes when they are read; a name only decides figures.
        EXPECT_EQ(r.images, (Args{"a.tif", "b.JPG", "c", ".velkaro"}));
        EXPECT_TRUE(r.refused.empty());
    }
    {
        const OpenRequest r = plan_open_request({"a.png", "one.VELKARO", "two.velkaro", ""});
        EXPECT_EQ(r.figure, "one.VELKARO");
        EXPECT_TRUE(r.images.empty());
        ASSERT_EQ(r.refused.size(), 3u);
        std::vector<std::string> refused;
        for (const auto& [path, reason] : r.refused) {
            refused.push_back(path);
            EXPECT_FALSE(reason.empty());
        }
        EXPECT_EQ(refused, (Args{"two.velkaro", "", "a.png"}));
    }
    {
        // A renamed figure is known by its content.
        const OpenRequest r = plan_open_request(
            {"figure copy", "b.png"}, [](const std::string& p) { return p == "figure copy"; });
        EXPECT_EQ(r.figure, "figure copy");
        ASSERT_EQ(r.refused.size(), 1u);
        EXPECT_EQ(r.refused[0].first, "b.png");
    }
}

TEST(GridForImages, GrowsAsLittleAsASquarishGridAllows) {
    struct Case {
        std::size_t images;
        std::pair<int, int> grid, expected;
    };
    const std::vector<Case> cases = {
        {0, {2, 2}, {2, 2}},
        {3, {2, 2}, {2, 2}},
        {4, {2, 2}, {2, 2}},
        {5, {2, 2}, {3, 2}},
        {6, {2, 2}, {3, 2}},
        {7, {2, 2}, {3, 3}},
        {10, {2, 2}, {4, 3}},
        {13, {1, 1}, {4, 4}},
        {2, {1, 1}, {2, 1}},
        {3, {1, 1}, {2, 2}},
        {8, {6, 1}, {6, 2}},
        {8, {1, 6}, {2, 6}},
        {13, {12, 1}, {12, 2}},
        {144, {2, 2}, {12, 12}},
        {200, {3, 5}, {12, 12}},
        // A grid is never made smaller than it is.
        {1, {5, 4}, {5, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid_for_images(c.images, c.grid.first, c.grid.second), c.expected)
            << c.images << " images on " << c.grid.first << " x " << c.grid.second;
    }
}

}  // namespace
}  // namespace velkaro
