#include "velkaro/app/status_messages.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

namespace velkaro {

void show_status_message(QWidget* anywhere, const QString& text) {
    if (anywhere == nullptr) return;
    // window() climbs to the top-level widget, so a widget inside a dialog finds the dialog, the
    // cast fails and nothing is shown.
    auto* window = qobject_cast<QMainWindow*>(anywhere->window());
    if (window == nullptr) return;
    window->statusBar()->showMessage(text, kStatusMessageMs);
}

QString grid_rebuilt_message(int removed) {
    if (removed <= 0) return {};
    if (removed == 1) return QStringLiteral("Grid rebuilt \u2014 1 image removed. Undo (Ctrl+Z) brings it back.");
    return QStringLiteral("Grid rebuilt \u2014 %1 images removed. Undo (Ctrl+Z) brings them back.").arg(removed);
}

}  // namespace velkaro
