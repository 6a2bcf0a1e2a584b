#include "velkaro/app/calibrated_scale_bar.h"

#include <vector>

#include <QLineEdit>

#include "velkaro/app/panel_widget.h"
#include "velkaro/app/stored_value.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {
namespace {

QString label_text(const VelkaroApp& app) {
    return _read_entry_or_var(app._scale_bar_label_entry, app.scale_bar_label_var);
}

}  // namespace

std::optional<long long> calibrated_scale_bar_length(const VelkaroApp& app) {
    FigureRequest r;
    const auto [cols, rows] = app._get_layout_dims();
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = false;
    r.scale_bar_shown = true;
    r.scale_bar_panel = app.scale_bar_panel_var->text().toStdString();
    r.scale_bar_label = label_text(app).toStdString();
    std::vector<std::optional<SizeI>> sizes;
    bool any_calibrated = false;
    for (const PanelWidget* p : app.panels) {
        const auto size = p->display_size();
        sizes.push_back(size ? std::optional<SizeI>(SizeI{size->first, size->second}) : std::nullopt);
        r.pixel_sizes_um.push_back(size ? p->state.pixel_size_um : std::nullopt);
        any_calibrated = any_calibrated || r.pixel_sizes_um.back().has_value();
    }
    if (!any_calibrated) return std::nullopt;
    const FigurePlan plan = plan_figure(r, sizes, [](int, std::string_view) { return TextBox{}; });
    if (!plan.scale_bar || !plan.scale_bar->calibrated) return std::nullopt;
    return plan.scale_bar->length;
}

void show_calibrated_length(VelkaroApp& app, std::optional<long long> length) {
    QLineEdit* entry = app._scale_bar_length_entry;
    if (entry == nullptr) return;
    if (!length) {
        if (entry->isReadOnly()) {
            // The stored value still holds what the user typed; programmatic text never
            // writes it.
            entry->setReadOnly(false);
            entry->setToolTip(QString());
            entry->setText(app.scale_bar_length_var->text());
        }
        return;
    }
    const int chosen = scale_bar_panel_index(app.scale_bar_panel_var->text().toStdString(),
                                             static_cast<int>(app.panels.size()));
    const PanelWidget* panel = app.panels[static_cast<std::size_t>(chosen)];
    const QString letter = QString::fromStdString(_panel_label(chosen));
    const QString pixel = QString::fromStdString(pixel_size_text(panel->state.pixel_size_um.value_or(0)));
    entry->setReadOnly(true);
    entry->setToolTip(
        QStringLiteral("Set by the calibration: the label \u201c%1\u201d at panel %2's pixel size "
                       "of %3 is %4 pixels in the exported figure. Clear the panel's pixel size "
                       "(right-click, Pixel size\u2026) or use a label without a unit to type a "
                       "length.")
            .arg(label_text(app).trimmed(), letter, pixel, QString::number(*length)));
    const QString text = QString::number(*length);
    if (entry->text() != text) entry->setText(text);
}

}  // namespace velkaro
