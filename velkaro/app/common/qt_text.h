// Conversions between the toolkit's strings and the core's, used wherever the window hands a
// file name or a panel letter across.
#pragma once

#include <cstddef>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include "velkaro/figure/annotation.h"

namespace velkaro {

// A path as the file system spells it (the locale's encoding), for the core's file functions.
inline std::string native_file_name(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The letter of the panel at index i ("A", "B", …).
inline QString letter_of_panel(std::size_t i) { return QString::fromStdString(_panel_label(static_cast<int>(i))); }

// A reason about a file, with the file named: "figure.velkaro is not valid JSON: line 3, …",
// "layout.json: cannot open: No such file or directory"; a reason that names the file already
// stays as it is.
inline QString file_problem_text(const QString& path, const std::string& reason) {
    const QString name = QFileInfo(path).fileName();
    const QString why = QString::fromStdString(reason);
    if (why.isEmpty()) return name;
    if (why.contains(path) || (!name.isEmpty() && why.contains(name))) return why;
    if (why.startsWith(QLatin1String("not ")) || why.startsWith(QLatin1String("nested ")))
        return name + QStringLiteral(" is ") + why;
    if (why.startsWith(QLatin1String("starts "))) return name + QStringLiteral(" ") + why;
    return name + QStringLiteral(": ") + why;
}

}  // namespace velkaro
