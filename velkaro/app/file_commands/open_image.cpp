#include "velkaro/app/file_commands/open_image.h"

#include <exception>
#include <string>

#include <QPointer>
#include <QString>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/velkaro_app.h"
#include "velkaro/image/calibration.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/files/coerce.h"

namespace velkaro {
namespace {

const QString kTitle = QStringLiteral("Open image");

}  // namespace

std::optional<int> panel_for_new_image(const Figure& f) {
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        if (!f.panels[i].has_reference()) return static_cast<int>(i);
    }
    return std::nullopt;
}

void open_image(VelkaroApp& app) {
    const QPointer<VelkaroApp> window(&app);
    // A field being edited counts first, as its own step.
    app.toolbar()->commit_edits();
    const Figure& now = app.model()->figure();
    const bool full = !panel_for_new_image(now).has_value();
    if (full) {
        // A new row keeps every panel's letter; a new column would move them all.
        if (now.settings.rows >= kMaxGridSide) {
            app.dialogs().information(&app, kTitle,
                                      QStringLiteral("Every panel holds a picture and the grid has its largest number "
                                                     "of rows. Use a panel's Load button to replace its picture."));
            return;
        }
        if (!app.dialogs().ask_yes_no(&app, kTitle,
                                      QStringLiteral("Every panel holds a picture. Add a row to the grid for the "
                                                     "new image?"))) {
            return;
        }
        if (!window) return;
    }
    const auto path = app.dialogs().open_file(&app, kTitle, app.config().image_open_types);
    if (!window || !path || path->isEmpty()) return;

    ShownFile shown;
    try {
        shown = load_shown_file(native_file_name(*path));
    } catch (const std::exception& e) {
        app.dialogs().error(&app, QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") + file_problem_text(*path, e.what()));
        return;
    }
    if (!window) return;
    PanelContent loaded = with_shown_file(PanelContent{}, path->toStdString(), std::move(shown));

    FigureModel* model = app.model();
    Figure f = model->figure();
    if (const auto target = panel_for_new_image(f)) {
        model->load_image(*target, std::move(loaded));
        return;
    }
    // The grid grows by a row: the panels keep their places, the new picture takes the first
    // new panel. Growing and loading are one step.
    const std::size_t first_new = f.panels.size();
    f.settings.rows += 1;
    f.panels.resize(static_cast<std::size_t>(panel_count(f.settings)));
    f.panels[first_new] = std::move(loaded);
    app.grid()->_resize_window_for_layout(f.settings.cols, f.settings.rows);
    if (!window) return;
    model->change_figure(std::move(f), QStringLiteral("Load image into ") + letter_of_panel(first_new));
}

}  // namespace velkaro
