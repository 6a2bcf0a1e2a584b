// Short messages in the main window's status bar: what the program did on its own (a field's
// value corrected, a grid rebuilt) shown for a few seconds, in plain words.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace velkaro {

// How long a status message stays.
constexpr int kStatusMessageMs = 6000;

// Shows the text in the status bar of the main window that holds `anywhere` (any widget of
// it); nothing happens for a widget outside a main window.
void show_status_message(QWidget* anywhere, const QString& text);

// What a whole-number field says when its text was not taken as typed: `typed` is the text,
// `used` the number the field rules made of it, `low`..`high` the range they allow. Blank text
// (the field's default) and a whole number in range say nothing. For example
//   Cols: "abc" is not a whole number — using 2.
//   Rows: 50 is more than 12 — using 12.
std::optional<QString> field_correction_message(const QString& caption, const QString& typed, long long used,
                                                 long long low, long long high);

}  // namespace velkaro
