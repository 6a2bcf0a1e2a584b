#include "velkaro/app/window/startup.h"

#include <cstdio>
#include <iostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/image/text.h"

namespace velkaro {

AppConfig config_for_home(const QString& home, bool heic_available) {
    AppConfig c;
    c.debug_drop = true;
    c.config_dir = QDir(home).filePath(QStringLiteral(".velkaro"));
    c.config_file = QDir(c.config_dir).filePath(QStringLiteral("last_layout.json"));
    c.window_geom_file = QDir(c.config_dir).filePath(QStringLiteral("window_geometry.txt"));
    c.recent_figures_file = QDir(c.config_dir).filePath(QStringLiteral("recent_figures.json"));
    c.heic_available = heic_available;
#ifdef Q_OS_MACOS
    c.dnd_available = false;
#else
    c.dnd_available = true;
#endif
    c.image_open_types = _image_open_types(heic_available);
    return c;
}

FileFilters _image_open_types(bool heic_available) {
    QString all = QStringLiteral("*.tif *.tiff *.jpg *.jpeg *.png *.bmp *.gif");
    FileFilters formats = {
        {QStringLiteral("TIFF"), QStringLiteral("*.tif *.tiff")},
        {QStringLiteral("JPEG"), QStringLiteral("*.jpg *.jpeg")},
        {QStringLiteral("PNG"), QStringLiteral("*.png")},
        {QStringLiteral("BMP"), QStringLiteral("*.bmp")},
        {QStringLiteral("GIF"), QStringLiteral("*.gif")},
    };
    if (heic_available) {
        formats.insert(formats.begin(), {QStringLiteral("HEIC"), QStringLiteral("*.heic *.heif")});
        all += QStringLiteral(" *.heic *.heif");
    }
    FileFilters out;
    out.push_back({QStringLiteral("All supported"), all});
    out.insert(out.end(), formats.begin(), formats.end());
    out.push_back({QStringLiteral("All files"), QStringLiteral("*.*")});
    return out;
}

QString program_folder() { return QCoreApplication::applicationDirPath(); }

QString program_file(const QString& name) {
    for (const std::string& dir : program_data_dirs(native_file_name(program_folder()))) {
        const QString path = QDir(QFile::decodeName(dir.c_str())).filePath(name);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

void trace_line(const std::string& line) {
    std::cout << line << '\n';
    std::cout.flush();
}

void trace_loaded(int panel_index, const std::string& path, int width, int height) {
    char aspect[64];
    std::snprintf(aspect, sizeof aspect, "%.2f", static_cast<double>(width) / static_cast<double>(height));
    trace_line("[DROP] loaded panel " + std::to_string(panel_index) + ": " + quote_for_trace(path) +
               " -> " + std::to_string(width) + " x " + std::to_string(height) + " px (aspect " +
               aspect + ")");
}

}  // namespace velkaro
