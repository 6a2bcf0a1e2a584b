#include "velkaro/app/figure_file_actions.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QUndoStack>

#include "velkaro/app/drop_paths.h"
#include "velkaro/app/figure_commands.h"
#include "velkaro/app/qt_text.h"
#include "velkaro/app/recent_figures_menu.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/image/codec.h"
#include "velkaro/settings/figure_document.h"

namespace velkaro {
namespace {

const QString kOpenTitle = QStringLiteral("Open figure");
const QString kSaveTitle = QStringLiteral("Save figure");

FileFilters figure_filters() {
    return {{QStringLiteral("Velkaro figure"), QStringLiteral("*.velkaro")},
            {QStringLiteral("All files"), QStringLiteral("*.*")}};
}

}  // namespace

FigureFileActions::FigureFileActions(VelkaroApp* app) : QObject(app), app_(app) {
    QMenuBar* bar = app_->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    open_action = file->addAction(QStringLiteral("Open figure\u2026"), this, [this] { open_figure(); });
    open_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    save_action = file->addAction(QStringLiteral("Save figure"), this, [this] { save_figure(); });
    save_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    save_as_action =
        file->addAction(QStringLiteral("Save figure as\u2026"), this, [this] { save_figure_as(); });
    save_as_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    file->addSeparator();
    export_action =
        file->addAction(QStringLiteral("Export figure\u2026"), app_, [this] { app_->_export(); });
    export_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    file->addSeparator();
    quit_action = file->addAction(QStringLiteral("Quit"), app_, [this] { app_->close(); });
    quit_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit_action->setMenuRole(QAction::QuitRole);
    recent_figures = new RecentFiguresMenu(app_, this, file, save_action);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    undo_action = edit->addAction(QStringLiteral("Undo"));
    undo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    redo_action = edit->addAction(QStringLiteral("Redo"));
    redo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    for (QAction* a : {open_action, save_action, save_as_action, undo_action, redo_action})
        a->setEnabled(false);
}

void FigureFileActions::attach(FigureHistory* history) {
    history_ = history;
    QUndoStack* stack = history_->stack();
    for (QAction* a : {open_action, save_action, save_as_action}) a->setEnabled(true);
    auto sync = [this, stack] {
        undo_action->setEnabled(stack->canUndo());
        undo_action->setText(stack->canUndo() ? QStringLiteral("Undo ") + stack->undoText()
                                              : QStringLiteral("Undo"));
        redo_action->setEnabled(stack->canRedo());
        redo_action->setText(stack->canRedo() ? QStringLiteral("Redo ") + stack->redoText()
                                              : QStringLiteral("Redo"));
        update_title();
    };
    connect(undo_action, &QAction::triggered, stack, [this, stack] {
        // A field being edited counts first, so Undo takes back that edit.
        history_->record();
        stack->undo();
    });
    connect(redo_action, &QAction::triggered, stack, [this, stack] {
        history_->record();
        stack->redo();
    });
    connect(stack, &QUndoStack::indexChanged, this, sync);
    connect(stack, &QUndoStack::cleanChanged, this, sync);
    sync();
}

void FigureFileActions::update_title() {
    const bool modified = history_ != nullptr && !history_->stack()->isClean();
    if (file_path_.isEmpty()) {
        // A window without a figure file keeps its plain title until there is something to save.
        const bool unsaved = modified && history_->images_at_stake();
        app_->setWindowTitle(unsaved ? QStringLiteral("Velkaro*") : QStringLiteral("Velkaro"));
        return;
    }
    app_->setWindowTitle(QFileInfo(file_path_).fileName() + (modified ? QStringLiteral("*") : QString()) +
                         QStringLiteral(" \u2014 Velkaro"));
}

bool FigureFileActions::may_discard_figure() {
    if (history_ == nullptr) return true;
    history_->record();
    if (!history_->images_at_stake() || history_->stack()->isClean()) return true;
    const QPointer<VelkaroApp> app(app_);
    const SaveChoice choice = app_->dialogs().ask_save_changes(
        app_, QStringLiteral("Velkaro"), QStringLiteral("Save changes to the figure?"));
    if (!app) return false;
    switch (choice) {
        case SaveChoice::Save:
            return save_figure();
        case SaveChoice::Discard:
            return true;
        case SaveChoice::Cancel:
            break;
    }
    return false;
}

void FigureFileActions::open_figure() {
    if (history_ == nullptr || !may_discard_figure()) return;
    const QPointer<VelkaroApp> app(app_);
    const auto path = app_->dialogs().open_file(app_, kOpenTitle, figure_filters());
    if (!app || !path || path->isEmpty()) return;
    open_figure_file(*path);
}

bool FigureFileActions::open_figure_file(const QString& path, const QString& also_report) {
    if (history_ == nullptr) return false;
    auto with_report = [&also_report](QString text) {
        if (also_report.isEmpty()) return text;
        return text.isEmpty() ? also_report : text + QStringLiteral("\n\n") + also_report;
    };
    std::string reason;
    const std::optional<FigureReadResult> read = load_figure_file(native_file_name(path), &reason);
    if (!read) {
        app_->dialogs().error(
            app_, kOpenTitle,
            with_report(QStringLiteral("Could not read a figure from that file.\n\n") +
                        QString::fromStdString(reason)));
        return false;
    }
    const QPointer<VelkaroApp> app(app_);
    history_->begin_program_change();
    // The settings exactly as "Load layout…" applies them; the grid is rebuilt empty.
    app_->_apply_settings_dict(layout_settings_to_value(read->doc.layout));
    if (!app) return false;

    QStringList failed;
    const bool trace = app_->config().debug_drop;
    const std::size_t n = std::min(app_->panels.size(), read->doc.panels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!read->doc.panels[i]) continue;
        const FigurePanel& fp = *read->doc.panels[i];
        // A picture that cannot be opened keeps its reference: the panel shows it as missing,
        // and a save writes it back unchanged.
        PanelState st = panel_reference_of(fp);
        try {
            std::optional<PixelSize> calibration;
            RgbImage img = decode_image(native_file_name(QString::fromStdString(fp.path)), &calibration);
            if (trace) trace_loaded(static_cast<int>(i), fp.path, img.width(), img.height());
            st.attach_pixels(std::make_shared<const RgbImage>(std::move(img)),
                             calibration ? std::optional<double>(calibration->x_um) : std::nullopt);
        } catch (const std::exception& e) {
            if (trace) trace_line(std::string("[DROP] open failed: ") + e.what());
            failed << letter_of_panel(i) + QStringLiteral(": ") + QString::fromStdString(fp.path) +
                          QStringLiteral("\n    ") + QString::fromStdString(e.what());
        }
        app_->panels[i]->set_state(std::move(st));
    }
    app_->scale_bar_pos_frac = read->doc.scale_bar_pos_frac;
    app_->_update_scale_bar_previews();
    app_->_on_panel_update();
    history_->end_program_change_and_reset();
    file_path_ = QFileInfo(path).absoluteFilePath();
    update_title();
    Q_EMIT figure_file_used(file_path_);

    // One box after everything else has loaded.
    QString text;
    if (!failed.isEmpty()) {
        text = QStringLiteral("These images could not be opened:\n\n") + failed.join(QStringLiteral("\n")) +
               QStringLiteral("\n\nTheir panels keep them: right-click a panel and choose Locate\u2026 "
                              "to show where the file is now.");
    }
    if (!read->problems.empty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("Parts of the figure file could not be used:\n");
        for (const std::string& p : read->problems) text += QStringLiteral("\n") + QString::fromStdString(p);
    }
    text = with_report(text);
    if (!text.isEmpty() && app) app_->dialogs().error(app_, kOpenTitle, text);
    return true;
}

bool FigureFileActions::save_figure() {
    if (file_path_.isEmpty()) return save_figure_as();
    return save_figure_to(file_path_);
}

bool FigureFileActions::save_figure_as() {
    if (history_ == nullptr) return false;
    const QPointer<VelkaroApp> app(app_);
    const QFileInfo current(file_path_);
    const auto path = app_->dialogs().save_file(
        app_, kSaveTitle, figure_filters(), file_path_.isEmpty() ? QString() : current.absolutePath(),
        file_path_.isEmpty() ? QString() : current.fileName(), QStringLiteral(".velkaro"));
    if (!app || !path || path->isEmpty()) return false;
    return save_figure_to(*path);
}

bool FigureFileActions::save_figure_to(const QString& path) {
    if (history_ == nullptr) return false;
    history_->record();
    const FigureSnapshot s = history_->capture();
    FigureDocument doc = figure_document_of(s);
    // The layout with the window's geometry, as a layout document holds it.
    doc.layout = app_->_get_settings_dict();
    doc.layout.cols = s.layout.cols;
    doc.layout.rows = s.layout.rows;
    try {
        save_figure_file(native_file_name(path), doc);
    } catch (const std::exception& e) {
        app_->dialogs().error(app_, kSaveTitle,
                              QStringLiteral("Could not save the figure to that file.\n\n") +
                                  QString::fromUtf8(e.what()));
        return false;
    }
    file_path_ = QFileInfo(path).absoluteFilePath();
    history_->stack()->setClean();
    update_title();
    Q_EMIT figure_file_used(file_path_);
    return true;
}

}  // namespace velkaro
