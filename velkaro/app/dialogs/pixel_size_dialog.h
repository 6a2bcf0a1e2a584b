// "Pixel size…" of a panel's menu: type or clear the micrometres per source pixel.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace velkaro {

class Dialogs;

// What the user decided: nothing (cancelled, or a value that does not read: the error is
// shown), or the new pixel size, which is none when the field was cleared.
struct PixelSizeChoice {
    std::optional<double> pixel_size_um;
};

// The pixel size as typed into the dialog: "0.325" (the unit may be left out: µm).
QString pixel_size_field_text(std::optional<double> um);

std::optional<PixelSizeChoice> ask_pixel_size(Dialogs& dialogs, QWidget* parent,
                                              const QString& panel_letter,
                                              std::optional<double> current_um);

}  // namespace velkaro
