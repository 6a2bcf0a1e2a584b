// Where the windows besides the main one open: whole on the screen, beside the window where
// there is room, else beside the panels in the window's margin rather than over them.
#include "velkaro/app/dialogs/placement.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <QString>

namespace velkaro {
namespace {

TEST(Placement, BesideTheWindowOrItsPanelsAndWholeOnTheScreen) {
    const QRect screen(0, 0, 1920, 1000);
    const struct {
        const char* name;
        QSize wanted;
        QRect window, panels;
        QRect expected;
    } cases[] = {
        {"room on the right", {640, 560}, {100, 50, 1000, 700}, {400, 150, 400, 400}, {1108, 50, 640, 560}},
        {"room on the left only", {640, 560}, {800, 50, 1000, 700}, {1100, 150, 400, 400}, {152, 50, 640, 560}},
        // The window fills the screen: beside the panels, in the window's empty margin.
        {"beside the panels", {640, 560}, {0, 0, 1920, 1000}, {640, 180, 420, 420}, {1068, 180, 640, 560}},
        {"left of the panels", {640, 560}, {0, 0, 1920, 1000}, {1200, 180, 420, 420}, {552, 180, 640, 560}},
        // The preview of the report: 640 x 640 below the middle of a 1000 px screen comes up.
        {"moved up onto the screen", {640, 640}, {300, 375, 1400, 600}, {700, 420, 300, 300}, {1008, 360, 640, 640}},
        // No room beside anything: on the side with more room (the left), inside the screen.
        {"no room", {900, 560}, {0, 0, 1920, 1000}, {300, 100, 1400, 800}, {0, 100, 900, 560}},
        // Larger than the screen: shrunk to it.
        {"too large", {2500, 1200}, {0, 0, 1920, 1000}, {300, 100, 1400, 800}, {0, 0, 1920, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect got = placement_beside(c.wanted, c.window, c.panels, screen);
        EXPECT_EQ(got, c.expected) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
        EXPECT_TRUE(screen.contains(got));
    }
}

}  // namespace
}  // namespace velkaro
