// "Locate…": a panel whose picture could not be opened keeps its reference; the user points it
// to the file's new place, and the other missing pictures are looked for in the same folder.
#include <exception>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/files/figure_document.h"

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
PanelContent located(PanelContent reference, const std::string& path, int panel_index, bool trace) {
    ShownFile shown = load_shown_file(native_file_name(QString::fromStdString(path)), view_of(reference));
    if (trace) trace_loaded(panel_index, path, shown.picture.width(), shown.picture.height());
    return with_shown_file(std::move(reference), path, std::move(shown));
}

}  // namespace

void PanelWidget::_locate_image() {
    if (!dialogs_ || !content().missing()) return;
    const QPointer<PanelWidget> self(this);
    const QString was = QString::fromStdString(content().path);
    const auto chosen = dialogs_->open_file_in(window(), QStringLiteral("Locate ") + QFileInfo(was).fileName(),
                                               image_open_types_, nearest_existing_folder(was));
    if (!self || !chosen || chosen->isEmpty() || !content().missing()) return;

    Figure f = model_->figure();
    const int index = panel_index_;
    try {
        f.panels[static_cast<std::size_t>(index)] =
            located(f.panels[static_cast<std::size_t>(index)], chosen->toStdString(), index, debug_drop_);
    } catch (const std::exception& e) {
        if (debug_drop_) trace_line(std::string("[DROP] open failed: ") + e.what());
        dialogs_->error(window(), QStringLiteral("Error"),
                        QStringLiteral("Could not open image:\n") + file_problem_text(*chosen, e.what()));
        return;
    }
    // Pictures moved together: the others that are missing may be in the same folder.
    const std::string folder = QFileInfo(*chosen).absolutePath().toStdString();
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        PanelContent& other = f.panels[i];
        if (!other.missing()) continue;
        const auto candidate = same_name_in_folder(other.path, folder);
        if (!candidate) continue;
        try {
            other = located(other, *candidate, static_cast<int>(i), debug_drop_);
        } catch (const std::exception& e) {
            // Stays missing; its own Locate… tells why.
            if (debug_drop_) trace_line(std::string("[DROP] open failed: ") + e.what());
        }
    }
    model_->change_figure(std::move(f), QStringLiteral("Locate ") + letter_of_panel(static_cast<std::size_t>(index)));
}

}  // namespace velkaro
