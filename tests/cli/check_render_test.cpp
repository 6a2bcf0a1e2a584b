// velkaro-render --check: the figure with four problems lists exactly those four and exits 3,
// the same figure mended exits 0; nothing but findings on standard output; a missing picture is
// a finding; with -o the written file's size counts and the figure is still written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/render_process.h"
#include "support/calibrated_tiff.h"
#include "support/stack_tiff.h"

namespace velkaro {
namespace {

using testing::Result;

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CheckRender : public testing::RenderProcessTest {
protected:
    void SetUp() override {
        RenderProcessTest::SetUp();
        // A two-channel micrograph of w px, and a photograph large enough for a column.
        for (const int w : {540, 1200}) {
            testing::StackTiff t;
            t.description = testing::imagej_description(2, 1, 1);
            for (unsigned c = 0; c < 2; ++c)
                t.pages.push_back(testing::page_of_values(w, w, testing::Samples::u16, testing::nuclei_values(w, w, 7 + c)));
            testing::write_file(path("cells" + std::to_string(w) + ".tif"), testing::write_stack_tiff(t));
        }
        testing::write_tiff_file(path("photo.tif"), testing::imagej_tiff(1200, 1200, 0.5));
    }
    Result check(std::vector<std::string> extra, const std::vector<std::string>& panels) const {
        std::vector<std::string> args = {"--cols", "2", "--rows", "1", "--journal", "nature-2col", "--check"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& p : panels) args.push_back(path(p));
        return run(args);
    }
};

TEST_F(CheckRender, FourProblemsAreFourFindingsAndTheMendedFigureHasNone) {
    const Result bad = check({"--letter-size", "4pt", "--line-width", "0.2pt", "--channels", "A=1:red,2:green"},
                             {"cells540.tif", "photo.tif"});
    EXPECT_EQ(bad.status, 3) << bad.err;
    const std::vector<std::string> found = lines_of(bad.out);
    ASSERT_EQ(found.size(), 4u) << bad.out;
    EXPECT_TRUE(found[0].starts_with("Panel letters: 4 pt, below the 5 pt Nature asks for")) << found[0];
    EXPECT_TRUE(found[1].starts_with("Boundary lines: 0.2 pt wide")) << found[1];
    EXPECT_TRUE(found[2].starts_with("Panel A: prints at 150 DPI")) << found[2];
    EXPECT_TRUE(found[3].starts_with("Panel A: channels 1 (red) and 2 (green) look alike to readers with deuteranopia"))
        << found[3];
    EXPECT_EQ(files(), (std::vector<std::string>{"cells1200.tif", "cells540.tif", "photo.tif"}));  // nothing written

    const Result mended = check({"--channels", "A=1:magenta,2:green"}, {"cells1200.tif", "photo.tif"});
    EXPECT_EQ(mended.status, 0) << mended.out << mended.err;
    EXPECT_EQ(mended.out, "");
}

TEST_F(CheckRender, MissingPicturesAreFindingsAndAWrittenFileCountsItsSize) {
    const Result missing = check({}, {"photo.tif", "gone.tif"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(lines_of(missing.out),
              std::vector<std::string>{"Panel B: its picture " + path("gone.tif") +
                                       " is missing; locate the file (Locate image\u2026 in the panel's menu) or clear "
                                       "the panel."});

    // PLOS takes TIFF files of at most 10 MB: a PNG is a finding, and the file is written.
    const Result plos = run({"--cols", "2", "--rows", "1", "--journal", "plos-2col", "--check", "-o", path("fig.png"),
                             path("photo.tif"), path("cells1200.tif")});
    EXPECT_EQ(plos.status, 3) << plos.err;
    EXPECT_EQ(lines_of(plos.out), std::vector<std::string>{"Figure: PLOS takes TIFF files, not PNG; export as TIFF."});
    EXPECT_TRUE(std::filesystem::exists(path("fig.png")));
    const Result tiff = run({"--cols", "2", "--rows", "1", "--journal", "plos-2col", "--format", "TIFF", "--check",
                             "-o", path("fig.tif"), path("photo.tif"), path("cells1200.tif")});
    EXPECT_EQ(tiff.status, 0) << tiff.out;
    EXPECT_EQ(tiff.out, "");  // not even the written path
    EXPECT_TRUE(std::filesystem::exists(path("fig.tif")));
}

}  // namespace
}  // namespace velkaro
