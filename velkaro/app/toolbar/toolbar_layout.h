// Where the toolbar's controls stand: the logo at the right end, and three rows of labelled
// groups that wrap onto further lines when the window is too narrow for them (a caption never
// leaves its field's line), the first with the line of advice that a short window leaves out.
// ToolbarLayout makes the controls and places them; what they mean and do is the toolbar's
// (toolbar.h), which holds them as ToolbarControls.
#pragma once

#include <functional>

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "velkaro/app/toolbar/cell_layout_control.h"
#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/state/figure.h"

class QFrame;

namespace velkaro {

class FigureModel;
class PackRowLayout;

// Every control of the toolbar, as the toolbar's code names them.
struct ToolbarControls {
    QPointer<QLineEdit> cols_entry_;
    QPointer<QLineEdit> rows_entry_;
    QPointer<QPushButton> update_btn_;
    QPointer<CellLayoutControl> cells_;
    QPointer<ColorSwatch> boundary_swatch_;
    QPointer<QLineEdit> boundary_width_entry_;
    QPointer<ColorSwatch> background_swatch_;
    QPointer<QComboBox> export_format_combo_;
    QPointer<QLineEdit> export_dpi_entry_;
    QPointer<QPushButton> save_layout_btn_;
    QPointer<QPushButton> load_layout_btn_;
    QPointer<QPushButton> preview_btn_;
    QPointer<QPushButton> export_btn_;
    QPointer<QCheckBox> labels_show_cb_;
    QPointer<QComboBox> label_corner_combo_;
    QPointer<ColorSwatch> label_swatch_;
    // The letters as a journal asks for them, and the family of every text.
    QPointer<QComboBox> letter_style_combo_;
    QPointer<QCheckBox> bold_letters_cb_;
    QPointer<QComboBox> font_combo_;
    QPointer<QCheckBox> scale_bar_show_cb_;
    QPointer<QComboBox> scale_bar_panel_combo_;
    QPointer<QLineEdit> scale_bar_length_entry_;
    QPointer<QLineEdit> scale_bar_height_entry_;
    QPointer<QLineEdit> scale_bar_label_entry_;
    QPointer<QComboBox> scale_bar_corner_combo_;
    QPointer<ColorSwatch> scale_bar_swatch_;
    QPointer<QLabel> scale_bar_guess_label_;
    QPointer<QLabel> logo_label_;
    QPointer<PrintSizeControl> print_size_;
    QPointer<QLineEdit> letter_size_entry_;
    QPointer<QLineEdit> label_size_entry_;
    // The letter and label sizes with their captions and units, shown at a print width only.
    QPointer<QWidget> letter_size_field_;
    QPointer<QWidget> label_size_field_;
    QPointer<QLabel> boundary_width_unit_;
    QPointer<QLabel> scale_bar_height_unit_;
    QPointer<QLabel> hint_label_;
};

class ToolbarLayout {
public:
    // Makes every control in `toolbar` and places it. The print size control shows the size of
    // the grid that `typed_grid` gives.
    ToolbarLayout(QFrame* toolbar, ToolbarControls& controls, FigureModel* model,
                  std::function<GridSize()> typed_grid);

    // The line of advice above the controls; a short window leaves it out.
    void fit_to_window_height(int window_height);

private:
    void load_logo(PackRowLayout* layout);
    QLineEdit* make_entry(QWidget* parent, int chars);
    QComboBox* make_readonly_combo(QWidget* parent, const QStringList& items, int chars);
    // "px" or "pt" after W and H.
    QLabel* make_unit_label(QWidget* parent);
    // Caption, field and unit (pt) as one piece, shown only at a print width.
    QWidget* make_point_field(QWidget* parent, const QString& caption, QPointer<QLineEdit>* entry);
    void name_controls();

    QFrame* toolbar_;
    ToolbarControls& c_;
    QPixmap logo_photo_;
};

}  // namespace velkaro
