// Every modal window of the program goes through this interface, so tests can answer them
// with scripted replies and never block.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "velkaro/app/dialogs/words_edits.h"

class QWidget;

namespace velkaro {

// One entry of a file dialog's filter list: a name and blank-separated patterns.
struct FileFilter {
    QString name;
    QString patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};
using FileFilters = std::vector<FileFilter>;

// The answer to "Save changes…?": save first, go on without saving, or stay.
enum class SaveChoice { Save, Discard, Cancel };

// The answer to "Panel C has no pixel size: its scale bar length is a guess." before an export.
enum class GuessedScaleBarChoice { SetPixelSize, ExportAnyway, Cancel };

// The answer to "The figure has findings for Nature: …" before an export.
enum class CheckChoice { ShowFindings, ExportAnyway, Cancel };
// The answer to "Use this display for…": the entries ticked (their indices in the list) and
// whether the panels stay linked.
struct PanelChoice {
    std::vector<int> chosen;
    bool linked = false;
    friend bool operator==(const PanelChoice&, const PanelChoice&) = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen path, or none when cancelled.
    virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                             const FileFilters& filters) = 0;
    // The same, opening in initial_dir.
    virtual std::optional<QString> open_file_in(QWidget* parent, const QString& title,
                                                const FileFilters& filters,
                                                const QString& /*initial_dir*/) {
        return open_file(parent, title, filters);
    }
    // The chosen path (with default_suffix added when the name has none), or none. The real
    // dialog asks itself before an existing file is replaced.
    virtual std::optional<QString> save_file(QWidget* parent, const QString& title,
                                             const FileFilters& filters,
                                             const QString& initial_dir,
                                             const QString& initial_file,
                                             const QString& default_suffix) = 0;
    // "#rrggbb", or none when closed without a choice.
    virtual std::optional<QString> choose_color(QWidget* parent, const QString& initial,
                                                const QString& title) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text typed by the user (initial filled in), or none when cancelled. Dialogs
    // that cannot ask cancel.
    virtual std::optional<QString> ask_text(QWidget* /*parent*/, const QString& /*title*/,
                                            const QString& /*label*/, const QString& /*initial*/) {
        return std::nullopt;
    }
    // Save / Discard / Cancel; closing the box is Cancel.
    virtual SaveChoice ask_save_changes(QWidget* parent, const QString& title,
                                        const QString& text) = 0;
    // "Set pixel size…" / "Export anyway" / "Cancel"; closing the box is Cancel. Dialogs that
    // cannot ask export as they did before the question existed.
    virtual GuessedScaleBarChoice ask_guessed_scale_bar(QWidget* /*parent*/, const QString& /*title*/,
                                                        const QString& /*text*/) {
        return GuessedScaleBarChoice::ExportAnyway;
    }
    // "Check figure…" / "Export anyway" / "Cancel"; closing the box is Cancel. Dialogs that
    // cannot ask export as they did before the question existed.
    virtual CheckChoice ask_check_findings(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/) {
        return CheckChoice::ExportAnyway;
    }
    // Panels ticked in a list, with "Linked" (ticked at first when `linked` is); none when
    // cancelled or nothing is ticked. Dialogs that cannot ask cancel.
    virtual std::optional<PanelChoice> choose_panels(QWidget* /*parent*/, const QString& /*title*/,
                                                     const QStringList& /*panels*/, bool /*linked*/) {
        return std::nullopt;
    }
    // Panels ticked in a list (those of `ticked` ticked at first), under `label`; none when
    // cancelled or nothing is ticked. Dialogs that cannot ask cancel.
    virtual std::optional<std::vector<int>> tick_panels(QWidget* /*parent*/, const QString& /*title*/,
                                                        const QString& /*label*/, const QStringList& /*panels*/,
                                                        const std::vector<int>& /*ticked*/) {
        return std::nullopt;
    }
    // Figure → "Headers…" for a grid of that size: the headers as entered, none when cancelled.
    // Dialogs that cannot ask cancel.
    virtual std::optional<HeaderSettings> edit_headers(QWidget* /*parent*/, const HeaderSettings& /*initial*/,
                                                       GridSize /*grid*/) {
        return std::nullopt;
    }
    // A panel's "Add text…" or "Edit text…": the text as entered, none when cancelled. Dialogs
    // that cannot ask cancel.
    virtual std::optional<PanelText> edit_panel_text(QWidget* /*parent*/, const QString& /*title*/,
                                                     const PanelText& /*initial*/,
                                                     const PanelTextContext& /*context*/) {
        return std::nullopt;
    }
};

// The real dialogs of the toolkit.
class QtDialogs : public Dialogs {
public:
    std::optional<QString> open_file(QWidget* parent, const QString& title,
                                     const FileFilters& filters) override;
    std::optional<QString> open_file_in(QWidget* parent, const QString& title,
                                        const FileFilters& filters,
                                        const QString& initial_dir) override;
    std::optional<QString> save_file(QWidget* parent, const QString& title,
                                     const FileFilters& filters, const QString& initial_dir,
                                     const QString& initial_file,
                                     const QString& default_suffix) override;
    std::optional<QString> choose_color(QWidget* parent, const QString& initial,
                                        const QString& title) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    SaveChoice ask_save_changes(QWidget* parent, const QString& title,
                                const QString& text) override;
    GuessedScaleBarChoice ask_guessed_scale_bar(QWidget* parent, const QString& title,
                                                const QString& text) override;
    CheckChoice ask_check_findings(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<PanelChoice> choose_panels(QWidget* parent, const QString& title, const QStringList& panels,
                                             bool linked) override;
    std::optional<std::vector<int>> tick_panels(QWidget* parent, const QString& title, const QString& label,
                                                const QStringList& panels, const std::vector<int>& ticked) override;
    std::optional<HeaderSettings> edit_headers(QWidget* parent, const HeaderSettings& initial, GridSize grid) override;
    std::optional<PanelText> edit_panel_text(QWidget* parent, const QString& title, const PanelText& initial,
                                             const PanelTextContext& context) override;
};

// "Name (*.a *.b);;Other (*.c)" for the toolkit's file dialogs.
QString qt_filter_string(const FileFilters& filters);

}  // namespace velkaro
