// Settings documents in the window: the document of the figure's settings, applying a document
// (a grid of empty panels with its settings), and the "Save layout…" and "Load layout…"
// commands.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/files/settings_document.h"

class QWidget;

namespace velkaro {

class FigureModel;
class PanelGrid;
class Toolbar;
class WindowPersistence;

class LayoutFiles : public QObject {
    Q_OBJECT
public:
    LayoutFiles(QWidget* window, FigureModel* model, Toolbar* toolbar, PanelGrid* grid,
                WindowPersistence* persistence, std::shared_ptr<Dialogs> dialogs, const AppConfig& config);

    // The document of the settings as the fields read now (a grid typed but not applied
    // included), with the recorded window geometry.
    LayoutSettings _get_settings_dict();
    // Applies a document: the settings, a new grid of empty panels, the saved geometry. One
    // step, named `name`.
    void _apply_settings_dict(const nlohmann::json& doc, const QString& name = QStringLiteral("Load layout"));
    // Throws WriteError when the file cannot be written.
    void _save_settings_to_file(const QString& path);
    // False when the file cannot be read or applied; then `reason`, when given, says why.
    bool _load_settings_from_file(const QString& path, std::string* reason = nullptr);
    void _save_layout_to_file();
    void _load_layout_from_file();

private:
    QWidget* window_;
    FigureModel* model_;
    Toolbar* toolbar_;
    PanelGrid* grid_;
    WindowPersistence* persistence_;
    std::shared_ptr<Dialogs> dialogs_;
    AppConfig config_;
};

}  // namespace velkaro
