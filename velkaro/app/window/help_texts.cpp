#include "velkaro/app/window/help_texts.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QtGlobal>

#include "velkaro/image/library_versions.h"

namespace velkaro {
namespace {

// "&Save figure as…" as the menu shows it: "Save figure as…".
QString shown_text(const QAction* a) {
    QString t = a->text();
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return t;
}

void collect(const QMenu* menu, QStringList& rows) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu() != nullptr) {
            collect(a->menu(), rows);
            continue;
        }
        if (a->shortcut().isEmpty()) continue;
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                    .arg(a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(),
                         shown_text(a).toHtmlEscaped());
    }
}

}  // namespace

QString about_text() {
    QStringList lines;
    lines << QStringLiteral("Velkaro " VELKARO_VERSION);
    lines << QStringLiteral("Multi-panel figures from microscope and camera images.");
    lines << QString();
    lines << QStringLiteral("Qt %1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    for (const LibraryVersion& v : library_versions()) {
        lines << QString::fromStdString(v.name) + QStringLiteral(" ") + QString::fromStdString(v.version);
    }
    return lines.join(QLatin1Char('\n'));
}

QString keyboard_shortcuts_text(const QWidget* window) {
    QStringList rows;
    if (const auto* main = qobject_cast<const QMainWindow*>(window); main != nullptr && main->menuWidget() != nullptr) {
        if (const auto* bar = qobject_cast<const QMenuBar*>(main->menuWidget())) {
            for (const QAction* a : bar->actions()) {
                if (a->menu() != nullptr) collect(a->menu(), rows);
            }
        }
    }
    // The keys of the toolbar's fields, which are no menu items.
    const std::pair<const char*, const char*> fields[] = {
        {"Return", "in Cols or Rows: Update the grid; in another field: apply it"},
        {"Tab, Shift+Tab", "next or previous control"},
        {"Space", "press the focused button or toggle the focused check box"},
    };
    for (const auto& [keys, what] : fields) {
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                    .arg(QString::fromUtf8(keys).toHtmlEscaped(), QString::fromUtf8(what).toHtmlEscaped());
    }
    return QStringLiteral("<table cellspacing=\"4\">") + rows.join(QString()) + QStringLiteral("</table>");
}

}  // namespace velkaro
