// The toolbar: a view of the figure's settings that sends every change as a command. Its
// controls are made and placed by ToolbarLayout (toolbar_layout.h); this class gives them their
// meaning: the rules of its fields and the commands they send.
//
// Its fields keep the toolbar field rules: a field's value is its widget's text when that is not
// blank (the read rule), else the value behind it, which for every setting of the figure is the
// figure itself. Typing into Boundary W, L, H and DPI changes the figure at each keystroke (the
// keystrokes of one edit make one undo step); the Label takes effect when the field is left or
// Return is pressed. Cols and Rows are input until a layout is applied: they are the only
// fields with a stored value of their own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QPushButton>

#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/app/toolbar/toolbar_layout.h"
#include "velkaro/state/figure.h"

namespace velkaro {

// The controls are members, by their names, for the rules to read and write.
class Toolbar : public QFrame, private ToolbarControls {
    Q_OBJECT
public:
    Toolbar(QWidget* parent, FigureModel* model, std::shared_ptr<Dialogs> dialogs);
    ~Toolbar() override;

    // ---------------------------------------------------------------- field rules
    // Cols and Rows as they read now (typed, not yet applied, included).
    std::pair<int, int> _get_layout_dims() const;
    GridSize typed_grid() const;
    // The figure's settings with whatever the fields hold that is not in the figure yet (text
    // set without typing, a Label not yet left), by the read rule.
    FigureSettings edited_settings() const;
    // Puts those into the figure as one step, if there are any; before anything reads it.
    void commit_edits();
    // True while Cols and Rows hold a grid other than the figure's (typed, not yet applied).
    bool grid_pending() const;
    // Puts that grid into the figure as the export lays the panels into it (figure_in_grid),
    // as one step, so that a save writes what the export writes; nothing when none is typed.
    void commit_typed_grid();
    // Every field shows the figure's value again, dropping what was typed (a document applied).
    void show_settings(const FigureSettings& s);

    // What to say when Cols or Rows will not be used as typed (asked before a layout is
    // applied); a number field not taken as typed says so in the status bar when it is left.
    QStringList layout_corrections() const;
    void report_correction(QLineEdit* entry);

    // The line of advice above the controls; a short window leaves it out.
    void fit_to_window_height(int window_height);

    // The repair passes.
    void _push_toolbar_widgets_from_vars();
    void _ensure_toolbar_defaults_visible();

    // ---------------------------------------------------------------- letters and appearance
    bool panel_labels_shown() const;
    void _set_panel_labels_visible(bool visible);
    void _toggle_panel_labels_checkbox_from_mouse();
    void _toggle_panel_labels_checkbox_from_keyboard();
    void _on_label_corner_change();
    void _pick_boundary_color();
    void _pick_background_color();
    void _pick_label_color();
    void _on_letter_style_change();
    void _on_bold_letters_toggle();
    void _on_font_change();

    // ---------------------------------------------------------------- scale bar
    bool panel_scale_bar_shown() const;
    void _update_scale_bar_panel_options();
    void _on_scale_bar_toggle();
    void _on_scale_bar_panel_change();
    void _on_scale_bar_corner_change();
    void _pick_scale_bar_color();
    // The settings with the length from the chosen panel's picture (when the bar is shown).
    FigureSettings _set_scale_bar_length_default(FigureSettings s) const;

    // ---------------------------------------------------------------- the controls
    StoredValue* cols_var() const { return cols_var_; }
    StoredValue* rows_var() const { return rows_var_; }
    QLineEdit* cols_entry() const { return cols_entry_; }
    QLineEdit* rows_entry() const { return rows_entry_; }
    QPushButton* update_button() const { return update_btn_; }
    ColorSwatch* boundary_swatch() const { return boundary_swatch_; }
    QLineEdit* boundary_width_entry() const { return boundary_width_entry_; }
    ColorSwatch* background_swatch() const { return background_swatch_; }
    QComboBox* export_format_combo() const { return export_format_combo_; }
    QLineEdit* export_dpi_entry() const { return export_dpi_entry_; }
    QPushButton* save_layout_button() const { return save_layout_btn_; }
    QPushButton* load_layout_button() const { return load_layout_btn_; }
    QPushButton* preview_button() const { return preview_btn_; }
    QPushButton* export_button() const { return export_btn_; }
    QCheckBox* labels_show_check() const { return labels_show_cb_; }
    QComboBox* label_corner_combo() const { return label_corner_combo_; }
    ColorSwatch* label_swatch() const { return label_swatch_; }
    QComboBox* letter_style_combo() const { return letter_style_combo_; }
    QCheckBox* bold_letters_check() const { return bold_letters_cb_; }
    QComboBox* font_combo() const { return font_combo_; }
    QCheckBox* scale_bar_show_check() const { return scale_bar_show_cb_; }
    // The panels' letters, then "All" (every calibrated panel) and "Several…" (a list ticked in
    // a dialog); a list chosen shows as one more item, "A,C", greyed.
    QComboBox* scale_bar_panel_combo() const { return scale_bar_panel_combo_; }
    static inline const QString kAllPanelsText = QStringLiteral("All");
    static inline const QString kSeveralPanelsText = QStringLiteral("Several\u2026");
    QLineEdit* scale_bar_length_entry() const { return scale_bar_length_entry_; }
    QLineEdit* scale_bar_height_entry() const { return scale_bar_height_entry_; }
    QLineEdit* scale_bar_label_entry() const { return scale_bar_label_entry_; }
    QComboBox* scale_bar_corner_combo() const { return scale_bar_corner_combo_; }
    // The bars' own colour; it shows the letters' colour until one is chosen.
    ColorSwatch* scale_bar_swatch() const { return scale_bar_swatch_; }
    PrintSizeControl* print_size_control() const { return print_size_; }
    // The cells' shape, gap, margin and lines.
    CellLayoutControl* cell_layout_control() const { return cells_; }
    // At a print width: the letters' and the label's size in pt (hidden at natural size).
    QLineEdit* letter_size_entry() const { return letter_size_entry_; }
    QLineEdit* label_size_entry() const { return label_size_entry_; }
    // The unit after W and H: px at natural size, pt at a print width.
    QLabel* boundary_width_unit() const { return boundary_width_unit_; }
    QLabel* scale_bar_height_unit() const { return scale_bar_height_unit_; }
    // "⚠ C not calibrated" beside L while the bar's length is a guess (or, with bars on several
    // panels, "⚠ B, D not calibrated" for the panels whose bars are guesses or that have none
    // for want of a pixel size); empty otherwise.
    QLabel* scale_bar_guess_label() const { return scale_bar_guess_label_; }
    QLabel* logo_label() const { return logo_label_; }

Q_SIGNALS:
    // "Update", or Return in Cols or Rows.
    void apply_layout_requested();
    void save_layout_requested();
    void load_layout_requested();
    void preview_requested();
    void export_requested();
    // The repair passes end by redrawing the scale bar previews.
    void scale_bar_previews_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The Update button and the size text say when the fields hold a grid not yet applied.
    void show_pending_grid();
    // The panel whose bar could be measured but whose label names no length; none otherwise.
    std::optional<int> unmeasured_scale_bar() const;
    // "L is set by the calibration: …", while it is.
    QString calibrated_length_text() const;
    // The controls made and placed, then joined to the rules.
    void build();
    void set_tooltips();
    static QString length_tooltip();
    static QString update_tooltip();
    // Shows the bar's corner, or "Dragged" while the bar has a dragged position.
    void show_scale_bar_corner();
    // The colour chooser for one colour setting; its answer enters by `enters`, as one step.
    void pick_colour(ColourSetting FigureSettings::*member, ColourSetting (*enters)(std::string),
                     const QString& title);
    // A keystroke in one of the fields that change the figure as they are typed.
    void typed(QLineEdit* entry);
    // Leaving a field (or Return): the edit is one step from now on.
    void field_done(QLineEdit* entry);
    void on_figure_changed(const FigureChange& change);
    void show_calibrated_length();
    void show_scale_bar_guess();
    // The letter style, bold and font, and the bars' colour, as the settings have them.
    void show_lettering(const FigureSettings& s);
    // "Several…": the bar's panels ticked in a list.
    void choose_scale_bar_panels();
    // Shows a setting's text in its entry unless that text is what the entry last showed, so
    // that a field being typed into keeps what was typed.
    void show_entry(QLineEdit* entry, const QString& text);

    // The print size (toolbar_print_size.cpp). At natural size W and H edit pixels; at a print
    // width they, the letter size and the label size edit points, and the pixel settings wait
    // untouched for the natural size to come back.
    struct PointField;
    std::vector<PointField> point_fields() const;
    void connect_print_size();
    // What a field whose unit follows the print size shows for the settings.
    QString size_field_text(const QLineEdit* entry, const FigureSettings& s) const;
    // The fields in pt read into the settings (at a print width).
    void read_point_fields(FigureSettings& s) const;
    // A keystroke in a field in pt: true when it was one, with the settings and merge kind.
    bool typed_points(QLineEdit* entry, FigureSettings& s, FigureModel::Merge& merge);
    // Units, visibility and texts of the fields for the print size of the settings.
    void show_size_fields(const FigureSettings& s);
    // A field in pt left: it shows the size it stands for.
    void show_points_entered(QLineEdit* entry);
    void on_width_entered(std::optional<double> width_mm);
    void on_journal_chosen(const JournalPreset& journal);

    FigureModel* model_;
    std::shared_ptr<Dialogs> dialogs_;
    StoredValue* cols_var_ = nullptr;
    StoredValue* rows_var_ = nullptr;

    std::unique_ptr<ToolbarLayout> layout_;
    // The text each settings entry last took from the figure.
    std::map<const QLineEdit*, QString> shown_;
    // L was typed since the bar was last measured: a calibration that overrides it says so.
    bool length_typed_ = false;
};

}  // namespace velkaro
