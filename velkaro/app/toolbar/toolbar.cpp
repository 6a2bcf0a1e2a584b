#include "velkaro/app/toolbar/toolbar.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/pack_row.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/toolbar/toolbar_values.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/image/text.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/files/coerce.h"

namespace velkaro {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A field's caption; clicking it or its mnemonic goes to the field, and it carries the field's
// tooltip (set_tooltip) so that hovering either explains the field.
QLabel* caption(QWidget* parent, const QString& text, QWidget* field = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

// Fills a labelled group from left to right with explicit gaps. When the window is narrow
// the group wraps between its pieces; a field never leaves its caption's line.
class GroupRow {
public:
    explicit GroupRow(FlowRowLayout* layout) : layout_(layout) {}
    // A piece that may start a line.
    void addWidget(QWidget* w) { put(w, false); }
    // A widget that stays on the line of the one before it.
    void addAttached(QWidget* w) { put(w, true); }
    void addSpacing(int n) { pending_ += n; }
    void finish() {
        if (last_ == nullptr) return;
        last_place_.after += pending_;
        pending_ = 0;
        layout_->add(last_, FlowRowLayout::Side::Left, last_place_);
        last_ = nullptr;
    }

private:
    // The gap before a piece that may wrap belongs to the piece before it, so that a wrapped
    // line starts flush at the left.
    void put(QWidget* w, bool attached) {
        FlowRowLayout::Place place;
        place.keep_with_previous = attached;
        if (attached || last_ == nullptr) {
            place.before = pending_;
        } else {
            last_place_.after += pending_;
        }
        pending_ = 0;
        if (last_ != nullptr) layout_->add(last_, FlowRowLayout::Side::Left, last_place_);
        last_ = w;
        last_place_ = place;
    }

    FlowRowLayout* layout_;
    QWidget* last_ = nullptr;
    FlowRowLayout::Place last_place_;
    int pending_ = 0;
};

// Below this window height the toolbar leaves out its line of advice.
constexpr int kHintMinWindowHeight = 480;

// Space between the lines of a wrapped row or group.
constexpr int kWrapLineSpacing = 4;

QGroupBox* labelled_group(QWidget* parent, const QString& title, std::unique_ptr<GroupRow>* row) {
    auto* box = new QGroupBox(title, parent);
    auto* l = new FlowRowLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    l->set_line_spacing(kWrapLineSpacing);
    *row = std::make_unique<GroupRow>(l);
    return box;
}

FlowRowLayout* toolbar_row(QVBoxLayout* rows, QWidget* parent, int left, int top, int right, int bottom) {
    auto* row = new QWidget(parent);
    auto* l = new FlowRowLayout(row);
    l->setContentsMargins(left, top, right, bottom);
    l->set_line_spacing(kWrapLineSpacing);
    rows->addWidget(row);
    return l;
}

QStringList panel_letters(std::size_t n) {
    QStringList letters;
    for (std::size_t i = 0; i < n; ++i) letters << letter_of_panel(i);
    return letters;
}

QString corner_text(Corner c) { return qstr(corner_label(c)); }

// The scale bar's Corner box while the bar has a dragged position.
const QString kDraggedText = QStringLiteral("Dragged");

Corner corner_of_combo(const QComboBox* combo, Corner fallback) {
    return combo ? corner_of_label(combo->currentText().toStdString()).value_or(fallback) : fallback;
}

}  // namespace

Toolbar::Toolbar(QWidget* parent, FigureModel* model, std::shared_ptr<Dialogs> dialogs)
    : QFrame(parent), model_(model), dialogs_(std::move(dialogs)) {
    cols_var_ = new StoredValue(QString::number(model_->figure().settings.cols), this);
    rows_var_ = new StoredValue(QString::number(model_->figure().settings.rows), this);
    build();
    connect(model_, &FigureModel::changed, this, &Toolbar::on_figure_changed);
    show_settings(model_->figure().settings);
}

Toolbar::~Toolbar() = default;

QLineEdit* Toolbar::make_entry(QWidget* parent, int chars) {
    auto* e = new QLineEdit(parent);
    e->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(e, chars);
    return e;
}

QComboBox* Toolbar::make_readonly_combo(QWidget* parent, const QStringList& items, int chars) {
    auto* c = new QComboBox(parent);
    c->setEditable(false);
    c->addItems(items);
    set_width_in_chars(c, chars);
    return c;
}

void Toolbar::load_logo(PackRowLayout* layout) {
    try {
        const QString path = program_file(QStringLiteral("Velkaro logo.png"));
        if (path.isEmpty()) return;
        RgbImage logo = decode_image(native_file_name(path));
        const double r = std::min(64.0 / logo.width(), 64.0 / logo.height());
        if (r < 1.0) {
            const int w = std::max(1, static_cast<int>(std::trunc(logo.width() * r)));
            const int h = std::max(1, static_cast<int>(std::trunc(logo.height() * r)));
            logo = resample_lanczos(logo, w, h);
        }
        logo_photo_ = pixmap_of(logo);
        auto* label = new QLabel(this);
        label->setPixmap(logo_photo_);
        label->setContentsMargins(0, 4, 0, 4);
        layout->add(label, PackRowLayout::Side::Right, 4, 8);
        logo_label_ = label;
    } catch (const std::exception&) {
        logo_label_ = nullptr;
        logo_photo_ = QPixmap();
    }
}

void Toolbar::build() {
    // The logo holds the right end; the rows of controls take the rest of the width and wrap
    // onto further lines when it is too narrow for them, so no control is ever out of reach.
    using Side = FlowRowLayout::Side;
    QFont toolbar_font(QStringLiteral("Segoe UI"));
    toolbar_font.setPointSize(8);
    setFont(toolbar_font);
    auto* bar = new PackRowLayout(this);

    load_logo(bar);
    auto* controls = new QWidget(this);
    auto* rows = new QVBoxLayout(controls);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bar->add(controls, PackRowLayout::Side::Left, 0, 0, true);

    // Row 0: a short hint.
    FlowRowLayout* row0 = toolbar_row(rows, controls, 8, 4, 8, 2);
    auto* hint = new QLabel(
        QStringLiteral("Load or drop one image per panel, crop it if needed, dress the figure "
                       "and export it."),
        controls);
    QFont hint_font(QStringLiteral("Segoe UI"));
    hint_font.setPointSize(8);
    hint->setFont(hint_font);
    hint->setStyleSheet(QStringLiteral("color: gray;"));
    row0->add(hint, Side::Left);
    build_print_size(controls);
    row0->add(print_size_, Side::Right);
    hint_label_ = hint;

    // Row 1: Layout and Appearance from the left; Format, Export, Load, Save from the right.
    FlowRowLayout* row1 = toolbar_row(rows, controls, 8, 6, 8, 2);
    QWidget* row1w = row1->parentWidget();
    std::unique_ptr<GroupRow> gl;
    QGroupBox* layout_group = labelled_group(row1w, QStringLiteral("Layout"), &gl);
    cols_entry_ = make_entry(layout_group, 4);
    gl->addWidget(caption(layout_group, QStringLiteral("Cols:"), cols_entry_));
    gl->addSpacing(2);
    link_entry(cols_entry_, cols_var_);
    gl->addAttached(cols_entry_);
    gl->addSpacing(6);
    rows_entry_ = make_entry(layout_group, 4);
    gl->addWidget(caption(layout_group, QStringLiteral("Rows:"), rows_entry_));
    gl->addSpacing(2);
    link_entry(rows_entry_, rows_var_);
    gl->addAttached(rows_entry_);
    gl->addSpacing(6);
    update_btn_ = new QPushButton(QStringLiteral("Update"), layout_group);
    gl->addWidget(update_btn_);
    connect(update_btn_, &QPushButton::clicked, this, [this] { Q_EMIT apply_layout_requested(); });
    connect(cols_entry_, &QLineEdit::returnPressed, this, [this] { Q_EMIT apply_layout_requested(); });
    connect(rows_entry_, &QLineEdit::returnPressed, this, [this] { Q_EMIT apply_layout_requested(); });
    gl->finish();
    row1->add(layout_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> al;
    QGroupBox* appearance = labelled_group(row1w, QStringLiteral("Appearance"), &al);
    boundary_swatch_ = _make_color_swatch(appearance, qstr(kDefaultBoundaryColor));
    al->addWidget(caption(appearance, QStringLiteral("Boundary:"), boundary_swatch_));
    al->addSpacing(2);
    connect(boundary_swatch_, &ColorSwatch::clicked, this, [this] { _pick_boundary_color(); });
    al->addAttached(boundary_swatch_);
    al->addSpacing(2 + 4);
    boundary_width_entry_ = make_entry(appearance, 4);
    al->addWidget(caption(appearance, QStringLiteral("W:"), boundary_width_entry_));
    al->addSpacing(2);
    al->addAttached(boundary_width_entry_);
    boundary_width_unit_ = make_unit_label(appearance);
    al->addAttached(boundary_width_unit_);
    al->addSpacing(8 + 4);
    background_swatch_ = _make_color_swatch(appearance, qstr(kDefaultBackgroundColor));
    al->addWidget(caption(appearance, QStringLiteral("Background:"), background_swatch_));
    al->addSpacing(2);
    connect(background_swatch_, &ColorSwatch::clicked, this, [this] { _pick_background_color(); });
    al->addAttached(background_swatch_);
    al->addSpacing(2);
    al->finish();
    row1->add(appearance, Side::Left, {.after = 12});

    // The right end holds two units that wrap as wholes: the layout files, and the export
    // with its format, so a narrow window never leaves one button on a line of its own.
    auto* export_frame = new QWidget(row1w);
    auto* fl = new QHBoxLayout(export_frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    preview_btn_ = new QPushButton(QStringLiteral("Preview\u2026"), export_frame);
    export_btn_ = new QPushButton(QStringLiteral("Export figure\u2026"), export_frame);
    fl->addWidget(preview_btn_);
    fl->addSpacing(4);
    fl->addWidget(export_btn_);
    fl->addSpacing(6);
    export_format_combo_ = make_readonly_combo(export_frame, export_format_items(), 7);
    fl->addWidget(caption(export_frame, QStringLiteral("Format:"), export_format_combo_));
    fl->addSpacing(2);
    fl->addWidget(export_format_combo_);
    fl->addSpacing(6);
    export_dpi_entry_ = make_entry(export_frame, 5);
    fl->addWidget(caption(export_frame, QStringLiteral("DPI:"), export_dpi_entry_));
    fl->addSpacing(2);
    fl->addWidget(export_dpi_entry_);
    row1->add(export_frame, Side::Right, {.before = 4, .after = 6});

    auto* files_frame = new QWidget(row1w);
    auto* ff = new QHBoxLayout(files_frame);
    ff->setContentsMargins(0, 0, 0, 0);
    ff->setSpacing(0);
    save_layout_btn_ = new QPushButton(QStringLiteral("Save layout\u2026"), files_frame);
    load_layout_btn_ = new QPushButton(QStringLiteral("Load layout\u2026"), files_frame);
    ff->addWidget(save_layout_btn_);
    ff->addSpacing(4);
    ff->addWidget(load_layout_btn_);
    row1->add(files_frame, Side::Right, {.before = 2, .after = 8});
    connect(save_layout_btn_, &QPushButton::clicked, this, [this] { Q_EMIT save_layout_requested(); });
    connect(load_layout_btn_, &QPushButton::clicked, this, [this] { Q_EMIT load_layout_requested(); });
    connect(export_btn_, &QPushButton::clicked, this, [this] { Q_EMIT export_requested(); });
    connect(preview_btn_, &QPushButton::clicked, this, [this] { Q_EMIT preview_requested(); });

    // Row 2: Panel Labels, then Scale Bar over the rest of the row.
    FlowRowLayout* row2 = toolbar_row(rows, controls, 8, 2, 8, 2);
    QWidget* row2w = row2->parentWidget();
    std::unique_ptr<GroupRow> pl;
    QGroupBox* labels_group = labelled_group(row2w, QStringLiteral("Panel Labels"), &pl);
    labels_show_cb_ = new QCheckBox(QStringLiteral("Show"), labels_group);
    apply_check_button_settings(labels_show_cb_);
    // The toggle is ours: one click or one space key, one toggle.
    labels_show_cb_->installEventFilter(this);
    pl->addWidget(labels_show_cb_);
    pl->addSpacing(6);
    label_corner_combo_ = make_readonly_combo(labels_group, corner_labels(), 11);
    pl->addWidget(caption(labels_group, QStringLiteral("Corner:"), label_corner_combo_));
    pl->addSpacing(2);
    connect(label_corner_combo_, &QComboBox::activated, this, [this] { _on_label_corner_change(); });
    pl->addAttached(label_corner_combo_);
    pl->addSpacing(6);
    letter_size_field_ = make_point_field(labels_group, QStringLiteral("Size:"), &letter_size_entry_);
    letter_size_entry_->setToolTip(QStringLiteral("Letter size in pt at the print width (8 pt unless typed)"));
    pl->addWidget(letter_size_field_);
    pl->addSpacing(6);
    label_swatch_ = _make_color_swatch(labels_group, qstr(kDefaultLabelColor));
    connect(label_swatch_, &ColorSwatch::clicked, this, [this] { _pick_label_color(); });
    pl->addWidget(label_swatch_);
    pl->addSpacing(2);
    pl->finish();
    row2->add(labels_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> sl;
    QGroupBox* scale_group = labelled_group(row2w, QStringLiteral("Scale Bar"), &sl);
    scale_bar_show_cb_ = new QCheckBox(QStringLiteral("Show"), scale_group);
    apply_check_button_settings(scale_bar_show_cb_);
    connect(scale_bar_show_cb_, &QCheckBox::clicked, this, [this] { _on_scale_bar_toggle(); });
    sl->addWidget(scale_bar_show_cb_);
    sl->addSpacing(6);
    scale_bar_panel_combo_ = make_readonly_combo(scale_group, {}, 3);
    sl->addWidget(caption(scale_group, QStringLiteral("Panel:"), scale_bar_panel_combo_));
    sl->addSpacing(2);
    connect(scale_bar_panel_combo_, &QComboBox::activated, this, [this] { _on_scale_bar_panel_change(); });
    sl->addAttached(scale_bar_panel_combo_);
    sl->addSpacing(6);
    scale_bar_length_entry_ = make_entry(scale_group, 5);
    sl->addWidget(caption(scale_group, QStringLiteral("L:"), scale_bar_length_entry_));
    sl->addSpacing(2);
    sl->addAttached(scale_bar_length_entry_);
    // Shown while the bar's length is a guess: a length label on a panel without a pixel size.
    scale_bar_guess_label_ = new QLabel(scale_group);
    scale_bar_guess_label_->setStyleSheet(QStringLiteral("color: #b35900;"));
    // Empty rather than hidden, so that the gap to the next field stays.
    sl->addAttached(scale_bar_guess_label_);
    sl->addSpacing(6);
    scale_bar_height_entry_ = make_entry(scale_group, 4);
    sl->addWidget(caption(scale_group, QStringLiteral("H:"), scale_bar_height_entry_));
    sl->addSpacing(2);
    sl->addAttached(scale_bar_height_entry_);
    scale_bar_height_unit_ = make_unit_label(scale_group);
    sl->addAttached(scale_bar_height_unit_);
    sl->addSpacing(6);
    scale_bar_label_entry_ = make_entry(scale_group, 10);
    // No more than a figure shows: a pasted megabyte would stall the field.
    scale_bar_label_entry_->setMaxLength(static_cast<int>(kMaxTextChars));
    sl->addWidget(caption(scale_group, QStringLiteral("Label:"), scale_bar_label_entry_));
    sl->addSpacing(2);
    sl->addAttached(scale_bar_label_entry_);
    sl->addSpacing(6);
    label_size_field_ = make_point_field(scale_group, QStringLiteral("Size:"), &label_size_entry_);
    label_size_entry_->setToolTip(QStringLiteral("Label size in pt at the print width (6 pt unless typed)"));
    sl->addWidget(label_size_field_);
    sl->addSpacing(6);
    scale_bar_corner_combo_ = make_readonly_combo(scale_group, corner_labels(), 11);
    sl->addWidget(caption(scale_group, QStringLiteral("Corner:"), scale_bar_corner_combo_));
    sl->addSpacing(2);
    connect(scale_bar_corner_combo_, &QComboBox::activated, this, [this] { _on_scale_bar_corner_change(); });
    sl->addAttached(scale_bar_corner_combo_);
    sl->addSpacing(4);
    sl->finish();
    row2->add(scale_group, Side::Left, {.expand = true});

    for (QLineEdit* e : {boundary_width_entry_.data(), scale_bar_length_entry_.data(),
                         scale_bar_height_entry_.data(), scale_bar_label_entry_.data(),
                         export_dpi_entry_.data(), letter_size_entry_.data(), label_size_entry_.data()}) {
        connect(e, &QLineEdit::textEdited, this, [this, e] { typed(e); });
        connect(e, &QLineEdit::editingFinished, this, [this, e] { field_done(e); });
    }
    connect(export_format_combo_, &QComboBox::activated, this, [this] {
        FigureSettings s = edited_settings();
        s.export_format = _export_format_normalized(Value(export_format_combo_->currentText().toStdString()));
        model_->change_settings(std::move(s));
    });

    // Names by which tests find the controls, as a user finds them by their captions.
    cols_entry_->setObjectName(QStringLiteral("cols_entry"));
    rows_entry_->setObjectName(QStringLiteral("rows_entry"));
    update_btn_->setObjectName(QStringLiteral("update_button"));
    boundary_swatch_->setObjectName(QStringLiteral("boundary_swatch"));
    boundary_width_entry_->setObjectName(QStringLiteral("boundary_width_entry"));
    background_swatch_->setObjectName(QStringLiteral("background_swatch"));
    export_format_combo_->setObjectName(QStringLiteral("export_format_combo"));
    export_dpi_entry_->setObjectName(QStringLiteral("export_dpi_entry"));
    save_layout_btn_->setObjectName(QStringLiteral("save_layout_button"));
    load_layout_btn_->setObjectName(QStringLiteral("load_layout_button"));
    export_btn_->setObjectName(QStringLiteral("export_button"));
    preview_btn_->setObjectName(QStringLiteral("preview_button"));
    labels_show_cb_->setObjectName(QStringLiteral("labels_show_check"));
    label_corner_combo_->setObjectName(QStringLiteral("label_corner_combo"));
    label_swatch_->setObjectName(QStringLiteral("label_swatch"));
    scale_bar_show_cb_->setObjectName(QStringLiteral("scale_bar_show_check"));
    scale_bar_panel_combo_->setObjectName(QStringLiteral("scale_bar_panel_combo"));
    scale_bar_length_entry_->setObjectName(QStringLiteral("scale_bar_length_entry"));
    scale_bar_guess_label_->setObjectName(QStringLiteral("scale_bar_guess_label"));
    scale_bar_height_entry_->setObjectName(QStringLiteral("scale_bar_height_entry"));
    scale_bar_label_entry_->setObjectName(QStringLiteral("scale_bar_label_entry"));
    scale_bar_corner_combo_->setObjectName(QStringLiteral("scale_bar_corner_combo"));
    letter_size_entry_->setObjectName(QStringLiteral("letter_size_entry"));
    label_size_entry_->setObjectName(QStringLiteral("label_size_entry"));

    set_tooltips();
    // The swatches are chosen from the keyboard as well: Tab reaches them, Space opens the chooser.
    for (ColorSwatch* swatch : {boundary_swatch_.data(), background_swatch_.data(), label_swatch_.data()}) {
        swatch->setFocusPolicy(Qt::StrongFocus);
    }
}

void Toolbar::set_tooltips() {
    const auto tip = [](QWidget* w, const QString& text) {
        if (w) w->setToolTip(text);
    };
    tip(cols_entry_, QStringLiteral("Panel columns of the grid, a whole number from 1 to 12. "
                                    "Update (or Return) builds the grid."));
    tip(rows_entry_, QStringLiteral("Panel rows of the grid, a whole number from 1 to 12. "
                                    "Update (or Return) builds the grid."));
    tip(update_btn_, QStringLiteral("Build a new grid of Cols \u00d7 Rows panels. Every panel starts "
                                    "empty; Undo (Ctrl+Z) brings the images back."));
    tip(boundary_swatch_, QStringLiteral("Colour of the lines around and between the panels. "
                                         "Click, or press Space, to choose it."));
    tip(boundary_width_entry_, QStringLiteral("Width of the boundary lines: px of the exported figure "
                                              "(a whole number from 1 to 100), or pt at a print width."));
    tip(background_swatch_, QStringLiteral("Colour of the blank space around pictures that do not "
                                           "fill their panel. Click, or press Space, to choose it."));
    tip(export_format_combo_, QStringLiteral("File type of the exported figure: PNG, JPEG or TIFF."));
    tip(export_dpi_entry_, QStringLiteral("Print resolution recorded in the exported file, in DPI "
                                          "(dots per inch), a whole number from 1 to 10000. The "
                                          "pixels stay the same."));
    tip(save_layout_btn_, QStringLiteral("Save the grid and every setting, without the images, as "
                                         "a JSON layout file."));
    tip(load_layout_btn_, QStringLiteral("Apply a saved JSON layout: its grid and settings. Every "
                                         "panel starts empty; Undo (Ctrl+Z) brings the images back."));
    tip(preview_btn_, QStringLiteral("Show the whole figure as it will be exported."));
    tip(export_btn_, QStringLiteral("Write the figure as one PNG, JPEG or TIFF file."));
    tip(labels_show_cb_, QStringLiteral("Show each panel's letter (A, B, C\u2026) in its corner."));
    tip(label_corner_combo_, QStringLiteral("Corner of every panel that holds its letter."));
    tip(label_swatch_, QStringLiteral("Colour of the panel letters and of the scale bar. Click, or "
                                      "press Space, to choose it."));
    tip(scale_bar_show_cb_, QStringLiteral("Draw one scale bar on the chosen panel."));
    tip(scale_bar_panel_combo_, QStringLiteral("Panel that carries the scale bar."));
    tip(scale_bar_length_entry_, length_tooltip());
    tip(scale_bar_height_entry_, QStringLiteral("Thickness of the scale bar: px of the exported "
                                                "figure (a whole number of at least 2), or pt at a "
                                                "print width."));
    tip(scale_bar_label_entry_, QStringLiteral("Text under the scale bar, such as 10 \u00b5m; may be "
                                               "empty. With a unit (nm, \u00b5m, mm) and a panel pixel "
                                               "size, the bar's length follows from it."));
    tip(scale_bar_corner_combo_, QStringLiteral("Corner of the chosen panel that holds the scale bar. "
                                                "Dragging the bar on the panel places it freely "
                                                "(\u201cDragged\u201d); picking a corner puts it back."));
    // A caption explains its field as the field does.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->toolTip().isEmpty()) label->setToolTip(label->buddy()->toolTip());
    }
}

QString Toolbar::length_tooltip() {
    return QStringLiteral("Length of the scale bar in px of the exported figure, a whole number. "
                          "When the panel has a pixel size (right-click, Pixel size\u2026) and the "
                          "label a unit, the length follows from them.");
}

// ------------------------------------------------------------------------------ field rules

std::pair<int, int> Toolbar::_get_layout_dims() const {
    const QString c = _read_entry_or_var(cols_entry_, cols_var_);
    const QString r = _read_entry_or_var(rows_entry_, rows_var_);
    return {_parse_layout_dim(value_of(c), kDefaultCols), _parse_layout_dim(value_of(r), kDefaultRows)};
}

GridSize Toolbar::typed_grid() const {
    const auto [cols, rows] = _get_layout_dims();
    return {cols, rows};
}

FigureSettings Toolbar::edited_settings() const {
    FigureSettings s = model_->figure().settings;
    const auto read = [](QLineEdit* entry, const std::string& stored) {
        return _read_entry_or_var(entry, qstr(stored)).toStdString();
    };
    // At a print width W and H edit points; the pixel settings stay as they are.
    if (s.print.natural()) {
        s.boundary_width = boundary_width_setting(read(boundary_width_entry_, s.boundary_width.text));
        s.scale_bar_height = scale_bar_height_setting(read(scale_bar_height_entry_, s.scale_bar_height.text));
    } else {
        read_point_fields(s);
    }
    // A calibrated length is shown, not typed: the figure keeps the typed one.
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly()) {
        s.scale_bar_length = scale_bar_length_setting(read(scale_bar_length_entry_, s.scale_bar_length.text));
    }
    // The label takes effect when the field is left. What the user typed counts as typed, also
    // when it is empty; a text put there otherwise falls back by the read rule when blank.
    if (scale_bar_label_entry_) {
        s.scale_bar_label = scale_bar_label_entry_->isModified()
                                ? scale_bar_label_entry_->text().toStdString()
                                : read(scale_bar_label_entry_, s.scale_bar_label);
    }
    s.export_dpi = export_dpi_setting(read(export_dpi_entry_, s.export_dpi.text));
    if (print_size_) {
        const std::optional<double> width = s.print.width_mm;
        s.print.width_mm = print_size_->edited_width(width);
        if (s.print.width_mm != width) s.print.journal.clear();
    }
    return s;
}

void Toolbar::commit_edits() {
    const FigureSettings s = edited_settings();
    if (!(s == model_->figure().settings)) model_->change_settings(s);
    model_->end_merge();
    if (scale_bar_label_entry_) {
        shown_[scale_bar_label_entry_] = scale_bar_label_entry_->text();
        scale_bar_label_entry_->setModified(false);
    }
}

void Toolbar::typed(QLineEdit* entry) {
    if (entry == scale_bar_label_entry_ || entry->isReadOnly()) return;
    FigureSettings s = model_->figure().settings;
    const std::string text = entry->text().toStdString();
    FigureModel::Merge merge = FigureModel::Merge::None;
    if (typed_points(entry, s, merge)) {
        model_->change_settings(std::move(s), merge);
        return;
    }
    if (entry == boundary_width_entry_) {
        s.boundary_width = boundary_width_setting(text);
        merge = FigureModel::Merge::BoundaryWidth;
    } else if (entry == scale_bar_length_entry_) {
        s.scale_bar_length = scale_bar_length_setting(text);
        merge = FigureModel::Merge::ScaleBarLength;
    } else if (entry == scale_bar_height_entry_) {
        s.scale_bar_height = scale_bar_height_setting(text);
        merge = FigureModel::Merge::ScaleBarHeight;
    } else if (entry == export_dpi_entry_) {
        s.export_dpi = export_dpi_setting(text);
        merge = FigureModel::Merge::ExportDpi;
    }
    shown_[entry] = entry->text();
    model_->change_settings(std::move(s), merge);
}

void Toolbar::field_done(QLineEdit* entry) {
    commit_edits();
    show_points_entered(entry);
    report_correction(entry);
}

void Toolbar::report_correction(QLineEdit* entry) {
    if (entry == nullptr || entry->isReadOnly()) return;
    const FigureSettings& s = model_->figure().settings;
    // At a print width W and H take pt, which their own rules show on leaving the field.
    if (!s.print.natural() && (entry == boundary_width_entry_ || entry == scale_bar_height_entry_)) return;
    constexpr long long kAny = std::numeric_limits<long long>::max();
    std::optional<QString> message;
    if (entry == boundary_width_entry_) {
        message = field_correction_message(QStringLiteral("W"), entry->text(), s.boundary_width.value,
                                           kMinLineWidth, kMaxLineWidth);
    } else if (entry == scale_bar_length_entry_) {
        message = field_correction_message(QStringLiteral("L"), entry->text(), s.scale_bar_length.value, -kAny, kAny);
    } else if (entry == scale_bar_height_entry_) {
        message = field_correction_message(QStringLiteral("H"), entry->text(), s.scale_bar_height.value,
                                           kMinScaleBarHeight, kAny);
    } else if (entry == export_dpi_entry_) {
        message = field_correction_message(QStringLiteral("DPI"), entry->text(), s.export_dpi.value,
                                           kMinExportDpi, kMaxExportDpi);
    }
    if (message) show_status_message(this, *message);
}

QStringList Toolbar::layout_corrections() const {
    const auto [cols, rows] = _get_layout_dims();
    QStringList messages;
    const auto check = [&](const QString& caption, QLineEdit* entry, const StoredValue* var, int used) {
        if (auto m = field_correction_message(caption, _read_entry_or_var(entry, var), used, kMinGridSide, kMaxGridSide)) {
            messages << *m;
        }
    };
    check(QStringLiteral("Cols"), cols_entry_, cols_var_, cols);
    check(QStringLiteral("Rows"), rows_entry_, rows_var_, rows);
    return messages;
}

void Toolbar::show_entry(QLineEdit* entry, const QString& text) {
    if (entry == nullptr) return;
    const auto it = shown_.find(entry);
    if (it != shown_.end() && it->second == text) return;
    shown_[entry] = text;
    _poke_entry_text(entry, text);
    entry->setModified(false);
}

void Toolbar::show_settings(const FigureSettings& s) {
    shown_.clear();
    show_size_fields(s);
    show_entry(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_entry(export_dpi_entry_, qstr(s.export_dpi.text));
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly()) {
        show_entry(scale_bar_length_entry_, qstr(s.scale_bar_length.text));
    }
    paint_swatch(boundary_swatch_, qstr(s.boundary_color.text), qstr(kDefaultBoundaryColor));
    paint_swatch(background_swatch_, qstr(s.background_color.text), qstr(kDefaultBackgroundColor));
    paint_swatch(label_swatch_, qstr(s.label_color.text), qstr(kDefaultLabelColor));
    if (labels_show_cb_) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(s.labels_visible);
    }
    if (scale_bar_show_cb_) {
        const QSignalBlocker block(scale_bar_show_cb_);
        scale_bar_show_cb_->setChecked(s.scale_bar_enabled);
    }
    _sync_readonly_combo(label_corner_combo_, corner_labels(), corner_text(s.label_corner));
    show_scale_bar_corner();
    _sync_readonly_combo(export_format_combo_, export_format_items(), qstr(s.export_format));
    _update_scale_bar_panel_options();
    show_calibrated_length();
}

void Toolbar::on_figure_changed(const FigureChange& change) {
    if (change.scale_bar_position) show_scale_bar_corner();
    if (!change.settings && !change.grid && change.panels.empty()) return;
    const FigureSettings& s = model_->figure().settings;
    if (change.grid) {
        // The grid as built; typed values the layout did not take are gone.
        cols_var_->set_text(QString::number(s.cols));
        rows_var_->set_text(QString::number(s.rows));
    }
    show_size_fields(s);
    show_entry(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_entry(export_dpi_entry_, qstr(s.export_dpi.text));
    paint_swatch(boundary_swatch_, qstr(s.boundary_color.text), qstr(kDefaultBoundaryColor));
    paint_swatch(background_swatch_, qstr(s.background_color.text), qstr(kDefaultBackgroundColor));
    paint_swatch(label_swatch_, qstr(s.label_color.text), qstr(kDefaultLabelColor));
    if (labels_show_cb_ && labels_show_cb_->isChecked() != s.labels_visible) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(s.labels_visible);
    }
    if (scale_bar_show_cb_ && scale_bar_show_cb_->isChecked() != s.scale_bar_enabled) {
        const QSignalBlocker block(scale_bar_show_cb_);
        scale_bar_show_cb_->setChecked(s.scale_bar_enabled);
    }
    if (label_corner_combo_ && label_corner_combo_->currentText() != corner_text(s.label_corner))
        _sync_readonly_combo(label_corner_combo_, corner_labels(), corner_text(s.label_corner));
    show_scale_bar_corner();
    if (export_format_combo_ && export_format_combo_->currentText() != qstr(s.export_format))
        _sync_readonly_combo(export_format_combo_, export_format_items(), qstr(s.export_format));
    _update_scale_bar_panel_options();
    show_calibrated_length();
}

void Toolbar::show_scale_bar_guess() {
    QLabel* note = scale_bar_guess_label_;
    if (note == nullptr) return;
    std::optional<int> guessed;
    const Figure& f = model_->figure();
    if (f.settings.scale_bar_enabled) {
        // Whether the bar is calibrated does not depend on text sizes.
        guessed = guessed_scale_bar_panel(
            figure_plan_of(f, typed_grid(), [](int, std::string_view) { return TextBox{}; }));
    }
    if (!guessed) {
        note->clear();
        note->setContentsMargins(0, 0, 0, 0);
        note->setToolTip(QString());
        return;
    }
    const QString letter = letter_of_panel(static_cast<std::size_t>(*guessed));
    note->setContentsMargins(4, 0, 0, 0);
    note->setText(QStringLiteral("\u26a0 %1 not calibrated").arg(letter));
    note->setToolTip(qstr(guessed_scale_bar_message(letter.toStdString())) +
                     QStringLiteral(" The bar is as long as L says, whatever its label claims. Right-click "
                                    "panel %1 and choose Pixel size\u2026 to measure it.")
                         .arg(letter));
}

void Toolbar::show_calibrated_length() {
    show_scale_bar_guess();
    QLineEdit* entry = scale_bar_length_entry_;
    if (entry == nullptr) return;
    const Figure& f = model_->figure();
    std::optional<long long> length;
    if (std::any_of(f.panels.begin(), f.panels.end(),
                    [](const PanelContent& p) { return p.has_image() && p.pixel_size_um; })) {
        Figure bar_only = f;
        bar_only.settings.labels_visible = false;
        bar_only.settings.scale_bar_enabled = true;
        const FigurePlan plan = figure_plan_of(bar_only, typed_grid(), [](int, std::string_view) { return TextBox{}; });
        if (plan.scale_bar && plan.scale_bar->calibrated) length = plan.scale_bar->length;
    }
    if (!length) {
        if (entry->isReadOnly()) {
            // Back to the user, with the length they typed.
            entry->setReadOnly(false);
            entry->setToolTip(length_tooltip());
            shown_.erase(entry);
        }
        show_entry(entry, qstr(f.settings.scale_bar_length.text));
        return;
    }
    const int chosen = f.settings.scale_bar_panel;
    const PanelContent& panel = f.panels[static_cast<std::size_t>(chosen)];
    entry->setReadOnly(true);
    entry->setToolTip(
        QStringLiteral("Set by the calibration: the label \u201c%1\u201d at panel %2's pixel size "
                       "of %3 is %4 pixels in the exported figure. Clear the panel's pixel size "
                       "(right-click, Pixel size\u2026) or use a label without a unit to type a "
                       "length.")
            .arg(qstr(f.settings.scale_bar_label).trimmed(), letter_of_panel(static_cast<std::size_t>(chosen)),
                 qstr(pixel_size_text(panel.pixel_size_um.value_or(0))), QString::number(*length)));
    shown_.erase(entry);
    _poke_entry_text(entry, QString::number(*length));
}

// ------------------------------------------------------------------------------ repair passes

void Toolbar::_push_toolbar_widgets_from_vars() {
    // Cols and Rows: the texts are normalised; the grid keeps its size until the next layout.
    const auto [cols, rows] = _get_layout_dims();
    cols_var_->set_text(QString::number(cols));
    rows_var_->set_text(QString::number(rows));
    _poke_entry_text(cols_entry_, QString::number(cols));
    _poke_entry_text(rows_entry_, QString::number(rows));

    // Boundary width, Length, Height and Label: blank is the default, blanks around go.
    const FigureSettings s = normalized_settings(edited_settings());
    // A repair is the program's own write, no step of its own: it joins the figure as it is.
    if (!(s == model_->figure().settings)) {
        Figure f = model_->figure();
        f.settings = s;
        model_->amend(std::move(f));
    }
    shown_.clear();
    _poke_entry_text(boundary_width_entry_, size_field_text(boundary_width_entry_, s));
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly())
        _poke_entry_text(scale_bar_length_entry_, qstr(s.scale_bar_length.text));
    _poke_entry_text(scale_bar_height_entry_, size_field_text(scale_bar_height_entry_, s));
    _poke_entry_text(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_settings(s);

    Q_EMIT scale_bar_previews_requested();
}

void Toolbar::_ensure_toolbar_defaults_visible() {
    const auto [cols, rows] = _get_layout_dims();
    cols_var_->set_text(QString::number(cols));
    rows_var_->set_text(QString::number(rows));
    // Blank fields and the colours: blank fields read as their defaults in the push pass; the
    // figure's colours are colour strings since they entered.
    _update_scale_bar_panel_options();
    _push_toolbar_widgets_from_vars();
}

// ------------------------------------------------------------------------------ letters

bool Toolbar::panel_labels_shown() const { return model_->figure().settings.labels_visible; }

void Toolbar::_set_panel_labels_visible(bool visible) {
    FigureSettings s = edited_settings();
    s.labels_visible = visible;
    if (labels_show_cb_) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(visible);
    }
    model_->change_settings(std::move(s));
}

void Toolbar::_toggle_panel_labels_checkbox_from_mouse() { _set_panel_labels_visible(!panel_labels_shown()); }

void Toolbar::_toggle_panel_labels_checkbox_from_keyboard() { _set_panel_labels_visible(!panel_labels_shown()); }

void Toolbar::_on_label_corner_change() {
    FigureSettings s = edited_settings();
    s.label_corner = corner_of_combo(label_corner_combo_, s.label_corner);
    model_->change_settings(std::move(s));
}

void Toolbar::pick_colour(ColourSetting FigureSettings::*member, ColourSetting (*enters)(std::string),
                          const QString& title) {
    const QPointer<Toolbar> self(this);
    const auto c = dialogs_->choose_color(window(), qstr((model_->figure().settings.*member).text), title);
    if (!self || !c) return;
    FigureSettings s = edited_settings();
    s.*member = enters(c->toStdString());
    model_->change_settings(std::move(s));
}

void Toolbar::_pick_boundary_color() {
    pick_colour(&FigureSettings::boundary_color, ink_colour_setting, QStringLiteral("Boundary color"));
}

void Toolbar::_pick_background_color() {
    pick_colour(&FigureSettings::background_color, background_colour_setting,
                QStringLiteral("Background (blank space) color"));
}

void Toolbar::_pick_label_color() {
    pick_colour(&FigureSettings::label_color, ink_colour_setting, QStringLiteral("Panel label color"));
}

void Toolbar::fit_to_window_height(int window_height) {
    // On a short screen (or at a large scale) the line of advice gives its room to the panels.
    if (!hint_label_) return;
    QWidget* line = hint_label_->parentWidget();
    const bool room = window_height >= kHintMinWindowHeight;
    if (line->isHidden() == room) line->setVisible(room);
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == labels_show_cb_ && labels_show_cb_) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton) return false;
                const bool inside = labels_show_cb_->rect().contains(me->position().toPoint());
                labels_show_cb_->setDown(false);
                if (inside) _toggle_panel_labels_checkbox_from_mouse();
                return true;  // the check button's own toggle must not run as well
            }
            case QEvent::KeyPress: {
                auto* ke = static_cast<QKeyEvent*>(event);
                if (ke->key() != Qt::Key_Space) return false;
                if (!ke->isAutoRepeat()) _toggle_panel_labels_checkbox_from_keyboard();
                return true;
            }
            case QEvent::KeyRelease: {
                auto* ke = static_cast<QKeyEvent*>(event);
                return ke->key() == Qt::Key_Space;
            }
            default:
                return false;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------ scale bar

bool Toolbar::panel_scale_bar_shown() const { return model_->figure().settings.scale_bar_enabled; }

void Toolbar::_update_scale_bar_panel_options() {
    const Figure& f = model_->figure();
    const QStringList letters = panel_letters(f.panels.size());
    if (letters.isEmpty()) return;
    const QString v = letter_of_panel(static_cast<std::size_t>(f.settings.scale_bar_panel));
    if (scale_bar_panel_combo_ && scale_bar_panel_combo_->count() == letters.size() &&
        scale_bar_panel_combo_->currentText() == v) {
        return;
    }
    _sync_readonly_combo(scale_bar_panel_combo_, letters, v);
}

FigureSettings Toolbar::_set_scale_bar_length_default(FigureSettings s) const {
    if (!s.scale_bar_enabled) return s;
    const Figure& f = model_->figure();
    const auto chosen = static_cast<std::size_t>(s.scale_bar_panel);
    if (chosen >= f.panels.size()) return s;
    const auto size = f.panels[chosen].display_size();
    if (!size) return s;
    s.scale_bar_length = scale_bar_length_setting(std::to_string(scale_bar_default_length(size->width)));
    return s;
}

void Toolbar::_on_scale_bar_toggle() {
    FigureSettings s = edited_settings();
    s.scale_bar_enabled = scale_bar_show_cb_ && scale_bar_show_cb_->isChecked();
    _update_scale_bar_panel_options();
    // The length that comes with showing the bar is part of the same step and its name.
    Figure f = model_->figure();
    f.settings = _set_scale_bar_length_default(std::move(s));
    const bool shown = f.settings.scale_bar_enabled;
    model_->change_figure(std::move(f), shown ? QStringLiteral("Show scale bar") : QStringLiteral("Hide scale bar"));
}

void Toolbar::_on_scale_bar_panel_change() {
    Figure f = model_->figure();
    f.settings = edited_settings();
    const int index = scale_bar_panel_combo_ ? scale_bar_panel_combo_->currentIndex() : 0;
    f.settings.scale_bar_panel = std::clamp(index, 0, static_cast<int>(f.panels.size()) - 1);
    // A panel chosen again (even the same one) puts the bar back in its corner.
    f.scale_bar_pos_frac.reset();
    f.settings = _set_scale_bar_length_default(std::move(f.settings));
    // The length that comes with the panel belongs to the move.
    const QString name = QStringLiteral("Move scale bar to ") + letter_of_panel(static_cast<std::size_t>(f.settings.scale_bar_panel));
    model_->change_figure(std::move(f), name);
}

void Toolbar::show_scale_bar_corner() {
    QComboBox* combo = scale_bar_corner_combo_;
    if (combo == nullptr) return;
    const Figure& f = model_->figure();
    const QStringList corners = corner_labels();
    const QString corner = corner_text(f.settings.scale_bar_corner);
    const bool dragged = f.scale_bar_pos_frac.has_value();
    const int count = static_cast<int>(corners.size()) + (dragged ? 1 : 0);
    if (combo->count() == count && combo->currentText() == (dragged ? kDraggedText : corner)) return;
    _sync_readonly_combo(combo, corners, corner);
    if (!dragged) return;
    // The dragged position is shown, not offered: the item is greyed in the list, and only a
    // corner picked from it moves the bar.
    const QSignalBlocker block(combo);
    combo->addItem(kDraggedText);
    if (auto* items = qobject_cast<QStandardItemModel*>(combo->model())) {
        items->item(combo->count() - 1)->setEnabled(false);
    }
    combo->setCurrentIndex(combo->count() - 1);
}

void Toolbar::_on_scale_bar_corner_change() {
    // "Dragged" is where the bar is already.
    if (scale_bar_corner_combo_ && scale_bar_corner_combo_->currentText() == kDraggedText) return;
    Figure f = model_->figure();
    f.settings = edited_settings();
    f.settings.scale_bar_corner = corner_of_combo(scale_bar_corner_combo_, f.settings.scale_bar_corner);
    f.scale_bar_pos_frac.reset();
    model_->change_figure(std::move(f));
}

}  // namespace velkaro
