// velkaro-render --simulate: the figure as a reader with a colour-vision deficiency sees it,
// every pixel the simulation of the plain figure's; a red/green merge whose two channels look
// alike to a deuteranope, a magenta/green one whose channels stay apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/stack_tiff.h"
#include "velkaro/image/colour_vision.h"

namespace velkaro {
namespace {

using testing::Result;

class SimulateRender : public testing::RenderProcessTest {
protected:
    // Two 16-bit channels: the first bright on the left half, the second on the right.
    std::string two_channels(const std::string& name, int w, int h) const {
        testing::write_file(path(name), testing::write_stack_tiff(testing::two_halves(w, h)));
        return path(name);
    }
    RgbImage render(std::vector<std::string> args, const std::string& out) const {
        std::vector<std::string> all = {"--cols", "1", "--rows", "1", "--no-labels", "-o", path(out)};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return testing::decode_png_strict(testing::read_bytes(path(out)));
    }
};

TEST_F(SimulateRender, EveryPixelIsThePlainFiguresSimulated) {
    const std::string stack = two_channels("two.tif", 64, 40);
    const std::vector<std::string> figure = {"--channels", "A=1:red,2:green", "--display", "A=0,1000",
                                             "--boundary-color", "#3060c0", "--background", "#ffe0a0", stack};
    const RgbImage plain = render(figure, "plain.png");
    for (const ColourVision v : {ColourVision::protanopia, ColourVision::deuteranopia, ColourVision::tritanopia}) {
        std::vector<std::string> args = {"--simulate", std::string(colour_vision_name(v))};
        args.insert(args.end(), figure.begin(), figure.end());
        const RgbImage seen = render(args, "seen.png");
        ASSERT_EQ(seen.width(), plain.width());
        ASSERT_EQ(seen.height(), plain.height());
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                ASSERT_EQ(seen.pixel(x, y), simulate_colour_vision(plain.pixel(x, y), v)) << x << "," << y;
    }
    EXPECT_TRUE(render({"--simulate", "normal", "--channels", "A=1:red,2:green", "--display", "A=0,1000",
                        "--boundary-color", "#3060c0", "--background", "#ffe0a0", stack},
                       "normal.png") == plain);
}

TEST_F(SimulateRender, RedGreenMergeLooksAlikeMagentaGreenDoesNot) {
    const int w = 400, h = 400;
    const std::string stack = two_channels("two.tif", w, h);
    for (const auto& [colours, alike] : {std::pair{"A=1:red,2:green", true}, std::pair{"A=1:magenta,2:green", false}}) {
        SCOPED_TRACE(colours);
        const RgbImage seen =
            render({"--simulate", "deuteranopia", "--channels", colours, "--display", "A=0,1000", stack}, "seen.png");
        // Inside the boundary lines, a quarter in from either side.
        const Rgb left = seen.pixel(seen.width() / 4, seen.height() / 2);
        const Rgb right = seen.pixel(3 * seen.width() / 4, seen.height() / 2);
        const std::optional<AlikeColours> same = colours_alike(left, right);
        EXPECT_EQ(same.has_value(), alike);
        if (same) {
            EXPECT_EQ(same->vision, ColourVision::normal);  // alike once simulated
        }
    }
    const Result bad = run({"--simulate", "deutan", "-o", path("x.png"), stack});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--simulate needs normal, protanopia, deuteranopia or tritanopia"), std::string::npos);
}

}  // namespace
}  // namespace velkaro
