// The window's font at a size in points; the toolkit falls back to a family that is present.
#pragma once

#include <QFont>
#include <QString>

namespace velkaro {

inline QFont ui_font(int point_size, bool bold = false) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

}  // namespace velkaro
