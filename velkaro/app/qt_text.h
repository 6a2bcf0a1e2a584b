// Conversions between the toolkit's strings and the core's, used wherever the window hands a
// file name or a panel letter across.
#pragma once

#include <cstddef>
#include <string>

#include <QFile>
#include <QString>

#include "velkaro/figure/annotation.h"

namespace velkaro {

// A path as the file system spells it (the locale's encoding), for the core's file functions.
inline std::string native_file_name(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The letter of the panel at index i ("A", "B", …).
inline QString letter_of_panel(std::size_t i) { return QString::fromStdString(_panel_label(static_cast<int>(i))); }

}  // namespace velkaro
