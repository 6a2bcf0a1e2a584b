#include "velkaro/app/figure_commands.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUndoStack>

#include "velkaro/app/idle.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {

FigureStepCommand::FigureStepCommand(Restore restore, FigureSnapshot before, FigureSnapshot after,
                                     const QString& text)
    : restore_(std::move(restore)), before_(std::move(before)), after_(std::move(after)) {
    setText(text);
}

void FigureStepCommand::undo() { restore_(before_); }

void FigureStepCommand::redo() {
    // Pushing a step runs redo once: the change has happened already.
    if (done_) {
        done_ = false;
        return;
    }
    restore_(after_);
}

FigureHistory::FigureHistory(VelkaroApp* app)
    : QObject(app), app_(app), stack_(new QUndoStack(this)) {
    stack_->setUndoLimit(kUndoLimit);
    current_ = capture();
    connect_toolbar();
    for (PanelWidget* p : app_->panels) attach_panel(p);
    qApp->installEventFilter(this);
}

FigureHistory::~FigureHistory() = default;

void FigureHistory::connect_toolbar() {
    // Connected after the window's own handlers, so these run once the change is made.
    // A press first records what was changed before it (a field left for the button), so that
    // step does not run together with the rebuild.
    for (QPushButton* b : {app_->_update_btn.data(), app_->_load_layout_btn.data()}) {
        if (b) connect(b, &QPushButton::pressed, this, [this] { record(); });
    }
    if (app_->_update_btn)
        connect(app_->_update_btn, &QPushButton::clicked, this,
                [this] { record(QStringLiteral("Update grid")); });
    for (QLineEdit* e : {app_->_cols_entry.data(), app_->_rows_entry.data()}) {
        if (e)
            connect(e, &QLineEdit::returnPressed, this,
                    [this] { record(QStringLiteral("Update grid")); });
    }
    if (app_->_load_layout_btn)
        connect(app_->_load_layout_btn, &QPushButton::clicked, this,
                [this] { record(QStringLiteral("Load layout")); });
    // One step per committed edit (Return or leaving the field), not per keystroke: every entry
    // of the toolbar, so none is forgotten; the grid's own commit on Return is above.
    for (QLineEdit* e : app_->findChildren<QLineEdit*>()) {
        if (e == app_->_cols_entry || e == app_->_rows_entry) continue;
        connect(e, &QLineEdit::editingFinished, this, [this] { schedule_record(); });
    }
    for (QComboBox* c : {app_->_export_format_combo.data(), app_->_label_corner_combo.data(),
                         app_->scale_bar_panel_combo.data(), app_->_scale_bar_corner_combo.data()}) {
        if (c) connect(c, &QComboBox::activated, this, [this] { schedule_record(); });
    }
    if (app_->_scale_bar_show_cb)
        connect(app_->_scale_bar_show_cb, &QCheckBox::clicked, this, [this] { schedule_record(); });
    for (ColorSwatch* s : {app_->boundary_swatch.data(), app_->background_swatch.data(),
                           app_->label_swatch.data()}) {
        if (s) connect(s, &ColorSwatch::clicked, this, [this] { schedule_record(); });
    }
}

bool FigureHistory::eventFilter(QObject* watched, QEvent* event) {
    // A scale bar drag ends with the release on a panel's canvas. The letters' Show button is
    // toggled by the window's own filter, without a signal.
    const auto type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w->window() == app_) {
            const bool canvas = type == QEvent::MouseButtonRelease &&
                                qobject_cast<PanelCanvas*>(w->parentWidget()) != nullptr;
            if (canvas || w == app_->_labels_show_cb) schedule_record();
        }
    }
    return QObject::eventFilter(watched, event);
}

FigureSnapshot FigureHistory::capture() const {
    FigureSnapshot s;
    s.layout = app_->_get_settings_dict();
    s.layout.window_geometry = Value();
    // The grid as built: dimensions typed but not applied are no change of the figure yet.
    s.layout.cols = app_->_grid_dims.first;
    s.layout.rows = app_->_grid_dims.second;
    s.panels.reserve(app_->panels.size());
    for (const PanelWidget* p : app_->panels) s.panels.push_back(p->state);
    s.scale_bar_pos_frac = app_->scale_bar_pos_frac;
    return s;
}

void FigureHistory::restore(const FigureSnapshot& s) {
    const bool was_applying = applying_;
    applying_ = true;
    const QPointer<VelkaroApp> app(app_);
    // Applied like a layout document, but where the window is now: undo never moves it.
    Value doc = layout_settings_to_value(s.layout);
    doc["window_geometry"] = current_geometry_string(app_).toStdString();
    app_->_apply_settings_dict(doc);
    if (!app) return;
    const std::size_t n = std::min(app_->panels.size(), s.panels.size());
    for (std::size_t i = 0; i < n; ++i) app_->panels[i]->set_state(s.panels[i]);
    app_->scale_bar_pos_frac = s.scale_bar_pos_frac;
    app_->_update_scale_bar_previews();
    app_->_on_panel_update();
    applying_ = was_applying;
    current_ = capture();
}

void FigureHistory::record(const QString& text) {
    // Taking the snapshot lets pending work run; a record it would start is part of this one.
    if (applying_ || recording_) return;
    recording_ = true;
    FigureSnapshot now = capture();
    recording_ = false;
    if (same_figure(now, current_)) return;
    const QString name = text.isEmpty() ? describe_change(current_, now) : text;
    auto holds_image = [](const FigureSnapshot& s) {
        return std::any_of(s.panels.begin(), s.panels.end(),
                           [](const PanelState& p) { return p.has_reference(); });
    };
    had_images_ = had_images_ || holds_image(current_) || holds_image(now);
    FigureSnapshot before = std::move(current_);
    current_ = now;
    stack_->push(new FigureStepCommand([this](const FigureSnapshot& s) { restore(s); },
                                       std::move(before), std::move(now), name));
}

void FigureHistory::schedule_record() {
    if (applying_ || pending_) return;
    pending_ = true;
    after_idle(this, [this] {
        pending_ = false;
        record();
    });
}

void FigureHistory::panels_changed() { schedule_record(); }

void FigureHistory::begin_program_change() { applying_ = true; }

void FigureHistory::end_program_change_and_reset() {
    flush_idle();
    applying_ = false;
    pending_ = false;
    stack_->clear();
    current_ = capture();
    had_images_ = false;
    stack_->setClean();
}

void FigureHistory::attach_panel(PanelWidget* panel) {
    const QPointer<PanelWidget> p(panel);
    panel->extend_context_menu = [this, p](QMenu* menu) {
        if (!p) return;
        QMenu* swap = menu->addMenu(QStringLiteral("Swap with"));
        const int self = p->panel_index;
        for (std::size_t i = 0; i < app_->panels.size(); ++i) {
            const int other = static_cast<int>(i);
            if (other == self) continue;
            swap->addAction(QString::fromStdString(_panel_label(other)), this,
                            [this, self, other] { swap_panels(self, other); });
        }
        swap->setEnabled(app_->panels.size() > 1);
    };
}

void FigureHistory::swap_panels(int a, int b) {
    const int n = static_cast<int>(app_->panels.size());
    if (a == b || a < 0 || b < 0 || a >= n || b >= n) return;
    PanelWidget* pa = app_->panels[static_cast<std::size_t>(a)];
    PanelWidget* pb = app_->panels[static_cast<std::size_t>(b)];
    PanelState first = pa->state;
    pa->set_state(pb->state);
    pb->set_state(std::move(first));
    app_->_on_panel_update();
    const auto [lo, hi] = std::minmax(a, b);
    record(QStringLiteral("Swap %1 and %2")
               .arg(QString::fromStdString(_panel_label(lo)),
                    QString::fromStdString(_panel_label(hi))));
}

bool FigureHistory::images_at_stake() const { return had_images_ || any_image(); }

bool FigureHistory::any_image() const {
    return std::any_of(app_->panels.begin(), app_->panels.end(),
                       [](const PanelWidget* p) { return p->state.has_reference(); });
}

}  // namespace velkaro
