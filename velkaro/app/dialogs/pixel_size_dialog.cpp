#include "velkaro/app/dialogs/pixel_size_dialog.h"

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/figure/scale_bar_calibration.h"

namespace velkaro {

QString pixel_size_field_text(std::optional<double> um) {
    return um ? QString::number(*um, 'g', 10) : QString();
}

std::optional<PixelSizeChoice> ask_pixel_size(Dialogs& dialogs, QWidget* parent,
                                              const QString& panel_letter,
                                              std::optional<double> current_um) {
    const QString title = QStringLiteral("Pixel size");
    const auto typed = dialogs.ask_text(
        parent, title,
        QStringLiteral("Size of one pixel of panel %1 in \u00b5m (or with a unit: nm, \u00b5m, "
                       "mm).\nLeave it empty when the image is not calibrated.")
            .arg(panel_letter),
        pixel_size_field_text(current_um));
    if (!typed) return std::nullopt;
    if (typed->trimmed().isEmpty()) return PixelSizeChoice{std::nullopt};
    const auto um = parse_pixel_size_um(typed->toStdString());
    if (!um) {
        dialogs.error(parent, title,
                      QStringLiteral("\u201c%1\u201d is not a pixel size. Type a number above 0, "
                                     "such as 0.325, optionally followed by nm, \u00b5m or mm.")
                          .arg(typed->trimmed()));
        return std::nullopt;
    }
    return PixelSizeChoice{*um};
}

}  // namespace velkaro
