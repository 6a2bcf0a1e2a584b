#include "velkaro/app/window/status_messages.h"

#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QWidget>

namespace velkaro {

void show_status_message(QWidget* anywhere, const QString& text) {
    if (anywhere == nullptr) return;
    auto* window = qobject_cast<QMainWindow*>(anywhere->window());
    if (window == nullptr) return;
    window->statusBar()->showMessage(text, kStatusMessageMs);
}

QString grid_rebuilt_message(int removed) {
    if (removed <= 0) return {};
    if (removed == 1) return QStringLiteral("Grid rebuilt \u2014 1 image removed. Undo (Ctrl+Z) brings it back.");
    return QStringLiteral("Grid rebuilt \u2014 %1 images removed. Undo (Ctrl+Z) brings them back.").arg(removed);
}

std::optional<QString> field_correction_message(const QString& caption, const QString& typed, long long used,
                                                 long long low, long long high) {
    const QString t = typed.trimmed();
    if (t.isEmpty()) return std::nullopt;
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(t).hasMatch()) {
        return QStringLiteral("%1: \"%2\" is not a whole number \u2014 using %3.").arg(caption, t).arg(used);
    }
    bool ok = false;
    const long long n = t.toLongLong(&ok);
    // A number too long for 64 bits lies beyond any range, on the side of its sign.
    const bool negative = t.startsWith(QLatin1Char('-'));
    if ((ok && n > high) || (!ok && !negative)) {
        return QStringLiteral("%1: %2 is more than %3 \u2014 using %4.").arg(caption, t).arg(high).arg(used);
    }
    if ((ok && n < low) || (!ok && negative)) {
        return QStringLiteral("%1: %2 is less than %3 \u2014 using %4.").arg(caption, t).arg(low).arg(used);
    }
    return std::nullopt;
}

}  // namespace velkaro
