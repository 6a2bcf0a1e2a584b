// Small helpers shared by the repair passes and the settings commands.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/image/text.h"
#include "velkaro/base/value.h"

namespace velkaro {

inline QStringList corner_labels() {
    QStringList out;
    for (auto c : CORNERS) out << QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    return out;
}

inline QStringList export_format_items() {
    QStringList out;
    for (auto f : _EXPORT_FORMATS) out << QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size()));
    return out;
}

// "A", "a", "(a)", "A.", in the order of kLetterStyles.
inline QStringList letter_style_items() {
    QStringList out;
    for (const LetterStyle st : kLetterStyles) {
        const std::string_view n = letter_style_name(st);
        out << QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    }
    return out;
}

// "DejaVu Sans", "Liberation Sans".
inline QStringList font_family_items() {
    QStringList out;
    for (const FontFamily f : {FontFamily::DejaVuSans, FontFamily::LiberationSans}) {
        const std::string_view n = font_family_name(f);
        out << QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    }
    return out;
}

inline Value value_of(const QString& s) { return Value(s.toStdString()); }

// Paints a swatch with a colour string. A string that the colour rule lets through but the
// toolkit cannot show (such as "#abcd") shows the setting's default instead of whatever the
// swatch showed before; the setting itself keeps the string, as the export reads it by its own
// rule.
inline void paint_swatch(ColorSwatch* swatch, const QString& color, const QString& default_color) {
    if (swatch == nullptr) return;
    swatch->set_color(default_color);
    swatch->set_color(color);
}

}  // namespace velkaro
