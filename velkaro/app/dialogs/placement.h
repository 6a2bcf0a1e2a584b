// Where a window besides the main one opens: whole on the screen, beside the main window where
// the screen has room, else beside the panels in the window's own margin, so that it covers the
// figure as little as it can.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace velkaro {

// The frame for a window of `wanted` size (shrunk to the screen when larger), all rectangles in
// screen coordinates: right of `window`, else left of it, else right of `panels`, else left of
// them, else on the side of the panels with more room; at the top of what it stands beside,
// moved up or down as far as needed to lie whole on `screen` (its available area).
QRect placement_beside(QSize wanted, const QRect& window, const QRect& panels, const QRect& screen);

// Moves and resizes `w` so, beside `main_window` and the panels it shows at `panels` (screen
// coordinates; empty for the whole window), on the main window's screen. Called once `w` is
// shown, when its frame (the decorations around it) is known.
void place_beside_window(QWidget* w, QSize wanted, const QWidget* main_window, QRect panels = {});

}  // namespace velkaro
