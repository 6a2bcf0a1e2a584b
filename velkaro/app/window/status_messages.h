// Short messages in the main window's status bar: what a command did that the window does not
// show by itself ("Grid rebuilt — 6 images removed. …", a field's value corrected).
#pragma once

#include <optional>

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

// What a whole-number field says when its text was not taken as typed: `typed` is the text,
// `used` the number the field rules made of it, `low`..`high` the range they allow. Blank text
// (the field's default) and a whole number in range say nothing. For example
//   Cols: "abc" is not a whole number — using 2.
//   Rows: 50 is more than 12 — using 12.
std::optional<QString> field_correction_message(const QString& caption, const QString& typed, long long used,
                                                 long long low, long long high);

}  // namespace velkaro
