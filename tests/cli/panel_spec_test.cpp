/*
 * Checks how parse_panel splits one panel argument into an empty mark, a path and an optional crop
 * rectangle. The first test lists accepted arguments, among them some whose text after '@' is not
 * four integers and so stays in the path. The second lists arguments that do have four integers
 * but form no usable rectangle; these must throw PanelSpecError and not pass as file names.
 */
#include "velkaro/cli/panel_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro {
namespace {

TEST(PanelSpec, ArgumentsGivePathAndCrop) {
    struct Case {
        std::string arg;
        bool empty;
        std::string path;
        std::optional<std::array<long long, 4>> rect;
    };
    // The limit itself is still accepted, with either sign for a position and as a height.
    const long long m = kMaxCropCoordinate;
    const std::vector<Case> cases = {
        {"-", true, "", std::nullopt},
        {"a.png", false, "a.png", std::nullopt},
        {"a.png@40,-5,20,60", false, "a.png", std::array<long long, 4>{40, -5, 20, 60}},
        {"a@b.png@ 1, +2 ,3,4", false, "a@b.png", std::array<long long, 4>{1, 2, 3, 4}},
        {"@0,0,1,1", false, "", std::array<long long, 4>{0, 0, 1, 1}},
        {"x.tif@" + std::to_string(-m) + "," + std::to_string(m) + ",1," + std::to_string(m), false, "x.tif",
         std::array<long long, 4>{-m, m, 1, m}},
        // Not four integers: the whole argument is the file name.
        {"cells@2x.png", false, "cells@2x.png", std::nullopt},
        {"a@1,2,3", false, "a@1,2,3", std::nullopt},
        {"a@1,2,3,4,5", false, "a@1,2,3,4,5", std::nullopt},
        {"a@1,2,3,4x", false, "a@1,2,3,4x", std::nullopt},
        {"a@1,,3,4", false, "a@1,,3,4", std::nullopt},
        {"a@1.5,2,3,4", false, "a@1.5,2,3,4", std::nullopt},
        {"", false, "", std::nullopt},
    };
    // Only "-" means an empty panel; an empty argument is a panel with an empty path.
    for (const Case& c : cases) {
        const PanelSpec p = parse_panel(c.arg);
        EXPECT_EQ(p.empty, c.empty) << c.arg;
        EXPECT_EQ(p.path, c.path) << c.arg;
        EXPECT_EQ(p.rect, c.rect) << c.arg;
    }
}

TEST(PanelSpec, UnusableRectanglesAreRefusedInBothDirections) {
    // One past the limit, the smallest value refused as out of range. The longer literals in the
    // table do not fit in 64 bits.
    const std::string big = std::to_string(kMaxCropCoordinate + 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.png@0,0,0,5", "at least 1"},
        {"a.png@0,0,5,-1", "at least 1"},
        {"a.png@-99999999999999999999,0,10,10", "out of range"},
        {"a.png@0,-9223372036854775808,10,10", "out of range"},
        {"a.png@99999999999999999999,0,10,10", "out of range"},
        {"a.png@-" + big + ",0,10,10", "out of range"},
        {"a.png@0,-" + big + ",10,10", "out of range"},
        {"a.png@0,0," + big + ",10", "out of range"},
        {"a.png@0,0,10,99999999999999999999", "out of range"},
    };
    for (const auto& [arg, reason] : cases) {
        try {
            parse_panel(arg);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted: " << arg;
        } catch (const PanelSpecError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            // The message must quote the whole argument, so the user can tell which panel is
            // meant.
            EXPECT_NE(std::string(e.what()).find(arg), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace velkaro
