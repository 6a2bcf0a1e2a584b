#include "velkaro/app/common/canvas_fonts.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QFontDatabase>
#include <QStringList>

namespace velkaro {

QString CanvasFonts::family(const FontFace& face) {
    const std::pair<int, bool> key{static_cast<int>(face.family), face.bold};
    if (const auto it = families_.find(key); it != families_.end()) return it->second;
    const std::string_view name = font_family_name(face.family);
    QString found = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const std::string& path : font_candidates(face)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) continue;
        found = families.front();
        break;
    }
    families_[key] = found;
    return found;
}

QFont CanvasFonts::font(const FontFace& face, double pixel_size) {
    QFont f(family(face));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
    f.setBold(face.bold);
    return f;
}

}  // namespace velkaro
