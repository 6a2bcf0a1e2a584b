#include "velkaro/app/dialogs/dialogs.h"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "velkaro/app/dialogs/headers_dialog.h"
#include "velkaro/app/dialogs/panel_text_dialog.h"

namespace velkaro {

QString qt_filter_string(const FileFilters& filters) {
    QStringList parts;
    for (const auto& f : filters) {
        // "*.*" would hide files without a dot on this system; "All files" means all.
        const QString patterns = f.patterns == QLatin1String("*.*") ? QStringLiteral("*") : f.patterns;
        parts << QStringLiteral("%1 (%2)").arg(f.name, patterns);
    }
    return parts.join(QStringLiteral(";;"));
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const FileFilters& filters) {
    return open_file_in(parent, title, filters, QString());
}

std::optional<QString> QtDialogs::open_file_in(QWidget* parent, const QString& title,
                                               const FileFilters& filters,
                                               const QString& initial_dir) {
    const QString path = QFileDialog::getOpenFileName(parent, title, initial_dir,
                                                      qt_filter_string(filters));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title,
                                            const FileFilters& filters,
                                            const QString& initial_dir,
                                            const QString& initial_file,
                                            const QString& default_suffix) {
    QFileDialog dlg(parent, title, initial_dir, qt_filter_string(filters));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Like every platform save dialog, this one asks before replacing an existing file.
    QString suffix = default_suffix;
    if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dlg.setDefaultSuffix(suffix);
    if (!initial_file.isEmpty()) dlg.selectFile(initial_file);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return files.front();
}

std::optional<QString> QtDialogs::choose_color(QWidget* parent, const QString& initial,
                                               const QString& title) {
    QColor start(initial);
    if (!start.isValid()) start = Qt::black;
    const QColor c = QColorDialog::getColor(start, parent, title);
    if (!c.isValid()) return std::nullopt;
    return c.name(QColor::HexRgb);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::ask_text(QWidget* parent, const QString& title,
                                           const QString& label, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

SaveChoice QtDialogs::ask_save_changes(QWidget* parent, const QString& title,
                                       const QString& text) {
    switch (QMessageBox::question(parent, title, text,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                  QMessageBox::Save)) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
    }
}

GuessedScaleBarChoice QtDialogs::ask_guessed_scale_bar(QWidget* parent, const QString& title,
                                                      const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* set = box.addButton(QStringLiteral("Set pixel size\u2026"), QMessageBox::AcceptRole);
    QPushButton* anyway = box.addButton(QStringLiteral("Export anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(set);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == set) return GuessedScaleBarChoice::SetPixelSize;
    if (box.clickedButton() == anyway) return GuessedScaleBarChoice::ExportAnyway;
    return GuessedScaleBarChoice::Cancel;
}

CheckChoice QtDialogs::ask_check_findings(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* show = box.addButton(QStringLiteral("Check figure\u2026"), QMessageBox::AcceptRole);
    QPushButton* anyway = box.addButton(QStringLiteral("Export anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(show);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == show) return CheckChoice::ShowFindings;
    if (box.clickedButton() == anyway) return CheckChoice::ExportAnyway;
    return CheckChoice::Cancel;
}

namespace {

// A modal list of panels to tick, under a caption, with OK and Cancel; `extra` adds widgets
// under the list. The rows ticked, or none when cancelled.
std::optional<std::vector<int>> run_tick_list(QDialog& box, const QString& title, const QString& label,
                                              const QStringList& panels, const std::vector<int>& ticked,
                                              const std::function<void(QVBoxLayout*)>& extra) {
    box.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(label, &box));
    auto* list = new QListWidget(&box);
    for (int i = 0; i < panels.size(); ++i) {
        auto* item = new QListWidgetItem(panels[i], list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool on = std::find(ticked.begin(), ticked.end(), i) != ticked.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list);
    if (extra) extra(layout);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<int> chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) chosen.push_back(i);
    return chosen;
}

}  // namespace

std::optional<PanelChoice> QtDialogs::choose_panels(QWidget* parent, const QString& title, const QStringList& panels,
                                                    bool linked) {
    QDialog box(parent);
    QCheckBox* keep = nullptr;
    const auto chosen = run_tick_list(box, title, QStringLiteral("Panels that show this display:"), panels, {},
                                      [&](QVBoxLayout* layout) {
                                          keep = new QCheckBox(
                                              QStringLiteral("Linked: a later change of one changes them all"), &box);
                                          keep->setChecked(linked);
                                          layout->addWidget(keep);
                                      });
    if (!chosen || chosen->empty()) return std::nullopt;
    return PanelChoice{*chosen, keep->isChecked()};
}

std::optional<std::vector<int>> QtDialogs::tick_panels(QWidget* parent, const QString& title, const QString& label,
                                                       const QStringList& panels, const std::vector<int>& ticked) {
    QDialog box(parent);
    auto chosen = run_tick_list(box, title, label, panels, ticked, {});
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

std::optional<HeaderSettings> QtDialogs::edit_headers(QWidget* parent, const HeaderSettings& initial, GridSize grid) {
    return run_headers_dialog(parent, *this, initial, grid);
}

std::optional<PanelText> QtDialogs::edit_panel_text(QWidget* parent, const QString& title, const PanelText& initial,
                                                    const PanelTextContext& context) {
    return run_panel_text_dialog(parent, *this, title, initial, context);
}

}  // namespace velkaro
