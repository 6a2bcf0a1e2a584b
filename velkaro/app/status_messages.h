// Short messages in the main window's status bar: what a command did that the window does not
// show by itself ("Grid rebuilt — 6 images removed. …").
#pragma once

#include <QString>

class QWidget;

namespace velkaro {

// How long a message stays, unless another replaces it.
inline constexpr int kStatusMessageMs = 15000;

// Shows text in the status bar of the main window that holds `anywhere` (the window or any
// widget in it); nothing when there is no such window.
void show_status_message(QWidget* anywhere, const QString& text);

// "Grid rebuilt — 6 images removed. Undo (Ctrl+Z) brings them back." ("1 image removed. …
// brings it back");
// empty when none was removed.
QString grid_rebuilt_message(int removed);

}  // namespace velkaro
