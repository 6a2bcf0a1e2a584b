// What the program decides once at start, before the main window exists.
#pragma once

#include <optional>
#include <string>

#include <QRect>
#include <QString>

#include "velkaro/app/dialogs/dialogs.h"

namespace velkaro {

struct AppConfig {
    // Trace lines of loads and drops on standard output.
    bool debug_drop = true;
    QString config_dir;        // ~/.velkaro; nothing creates it at start
    QString config_file;       // last_layout.json in config_dir
    QString window_geom_file;  // window_geometry.txt in config_dir
    QString recent_figures_file;  // recent_figures.json in config_dir
    bool heic_available = false;
    // Qt's drag-and-drop is part of the toolkit everywhere; macOS uses its own overlay.
    bool dnd_available = false;
    FileFilters image_open_types;
    // The usable part of the screen, in the window's coordinates; none: the available geometry
    // of the window's screen. Tests set one to stand for a screen they cannot have.
    std::optional<QRect> screen_area;
};

// The settings paths under the given home folder.
AppConfig config_for_home(const QString& home, bool heic_available);

// The filter list of the open-image dialog.
FileFilters _image_open_types(bool heic_available);

// The executable's folder.
QString program_folder();

// The first of the program's data folders (the executable's folder, then the installed
// share/velkaro) that holds a file of this name; empty when none does.
QString program_file(const QString& name);

// Writes one trace line to standard output at once.
void trace_line(const std::string& line);

// The trace line of an image loaded into a panel: "[DROP] loaded panel 1: '/x/a.png' -> 640 x
// 480 px (aspect 1.33)".
void trace_loaded(int panel_index, const std::string& path, int width, int height);

}  // namespace velkaro
