// "Locate…": a panel whose picture could not be opened keeps its reference; the user points it
// to the file's new place, and the other missing pictures are looked for in the same folder.
#include <exception>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "velkaro/app/figure_commands.h"
#include "velkaro/app/qt_text.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/image/codec.h"
#include "velkaro/settings/figure_document.h"

namespace velkaro {
namespace {

// The folder the file was in, or the nearest folder above it that still exists.
QString nearest_existing_folder(const QString& path) {
    QDir dir = QFileInfo(path).absoluteDir();
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp()) break;
    }
    return dir.exists() ? dir.absolutePath() : QString();
}

// The reference given the pixels of `path`; throws ImageError when it does not decode.
PanelState located(PanelState reference, const std::string& path, int panel_index, bool trace) {
    std::optional<PixelSize> calibration;
    RgbImage img = decode_image(native_file_name(QString::fromStdString(path)), &calibration);
    if (trace) trace_loaded(panel_index, path, img.width(), img.height());
    reference.filepath = path;
    reference.attach_pixels(std::make_shared<const RgbImage>(std::move(img)),
                            calibration ? std::optional<double>(calibration->x_um) : std::nullopt);
    return reference;
}

}  // namespace

void VelkaroApp::_locate_image(int panel_index) {
    if (panel_index < 0 || panel_index >= static_cast<int>(panels.size())) return;
    const QPointer<PanelWidget> panel(panels[static_cast<std::size_t>(panel_index)]);
    if (!panel->state.missing()) return;
    const QPointer<VelkaroApp> self(this);
    const QString was = QString::fromStdString(*panel->state.filepath);
    const auto chosen = dialogs_->open_file_in(this, QStringLiteral("Locate ") + QFileInfo(was).fileName(),
                                               config_.image_open_types, nearest_existing_folder(was));
    if (!self || !panel || !chosen || chosen->isEmpty() || !panel->state.missing()) return;

    const bool trace = config_.debug_drop;
    try {
        panel->set_state(located(panel->state, chosen->toStdString(), panel_index, trace));
    } catch (const std::exception& e) {
        if (trace) trace_line(std::string("[DROP] open failed: ") + e.what());
        dialogs_->error(this, QStringLiteral("Error"),
                        QStringLiteral("Could not open image:\n") + QString::fromStdString(e.what()));
        return;
    }
    // Pictures moved together: the others that are missing may be in the same folder.
    const std::string folder = QFileInfo(*chosen).absolutePath().toStdString();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        PanelWidget* other = panels[i];
        if (!other->state.missing()) continue;
        const auto candidate = same_name_in_folder(*other->state.filepath, folder);
        if (!candidate) continue;
        try {
            other->set_state(located(other->state, *candidate, static_cast<int>(i), trace));
        } catch (const std::exception& e) {
            // Stays missing; its own Locate… tells why.
            if (trace) trace_line(std::string("[DROP] open failed: ") + e.what());
        }
    }
    _on_panel_update();
    if (figure_history) figure_history->record(QStringLiteral("Locate ") + letter_of_panel(panel_index));
}

}  // namespace velkaro
