#include "velkaro/app/toolbar/toolbar_layout.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/toolbar/pack_row.h"
#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/app/toolbar/toolbar_values.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/image/text.h"

namespace velkaro {

namespace {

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

}  // namespace

QLineEdit* ToolbarLayout::make_entry(QWidget* parent, int chars) {
    auto* e = new QLineEdit(parent);
    e->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(e, chars);
    return e;
}

QComboBox* ToolbarLayout::make_readonly_combo(QWidget* parent, const QStringList& items, int chars) {
    auto* c = new QComboBox(parent);
    c->setEditable(false);
    c->addItems(items);
    set_width_in_chars(c, chars);
    return c;
}

void ToolbarLayout::load_logo(PackRowLayout* layout) {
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
        auto* label = new QLabel(toolbar_);
        label->setPixmap(logo_photo_);
        label->setContentsMargins(0, 4, 0, 4);
        layout->add(label, PackRowLayout::Side::Right, 4, 8);
        c_.logo_label_ = label;
    } catch (const std::exception&) {
        c_.logo_label_ = nullptr;
        logo_photo_ = QPixmap();
    }
}

QLabel* ToolbarLayout::make_unit_label(QWidget* parent) {
    auto* unit = new QLabel(QStringLiteral("px"), parent);
    unit->setContentsMargins(2, 0, 0, 0);
    return unit;
}

QWidget* ToolbarLayout::make_point_field(QWidget* parent, const QString& caption, QPointer<QLineEdit>* entry) {
    // Caption, field and unit as one piece, shown only at a print width.
    auto* field = new QWidget(parent);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new QLabel(caption, field));
    row->addSpacing(2);
    *entry = make_entry(field, 4);
    row->addWidget(*entry);
    row->addSpacing(2);
    row->addWidget(new QLabel(QStringLiteral("pt"), field));
    field->setVisible(false);
    // Out of the Tab chain while hidden: Qt's reordering of the chain carries a hidden field that
    // can take the focus along with its neighbour, which split the window's chain in two.
    (*entry)->setFocusPolicy(Qt::NoFocus);
    return field;
}

ToolbarLayout::ToolbarLayout(QFrame* toolbar, ToolbarControls& controls, FigureModel* model,
                             std::function<GridSize()> typed_grid)
    : toolbar_(toolbar), c_(controls) {
    // The logo holds the right end; the rows of controls take the rest of the width and wrap
    // onto further lines when it is too narrow for them, so no control is ever out of reach.
    using Side = FlowRowLayout::Side;
    QFont toolbar_font(QStringLiteral("Segoe UI"));
    toolbar_font.setPointSize(8);
    toolbar_->setFont(toolbar_font);
    auto* bar = new PackRowLayout(toolbar_);

    load_logo(bar);
    auto* controls_widget = new QWidget(toolbar_);
    auto* rows = new QVBoxLayout(controls_widget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bar->add(controls_widget, PackRowLayout::Side::Left, 0, 0, true);

    // Row 0: a short hint, and the print size at the right end.
    FlowRowLayout* row0 = toolbar_row(rows, controls_widget, 8, 4, 8, 2);
    auto* hint = new QLabel(
        QStringLiteral("Load or drop one image per panel, crop it if needed, dress the figure "
                       "and export it."),
        controls_widget);
    QFont hint_font(QStringLiteral("Segoe UI"));
    hint_font.setPointSize(8);
    hint->setFont(hint_font);
    hint->setStyleSheet(QStringLiteral("color: gray;"));
    row0->add(hint, Side::Left);
    c_.print_size_ = new PrintSizeControl(controls_widget, model, std::move(typed_grid));
    row0->add(c_.print_size_, Side::Right);
    c_.hint_label_ = hint;

    // Row 1: Layout and Appearance from the left; Format, Export, Load, Save from the right.
    FlowRowLayout* row1 = toolbar_row(rows, controls_widget, 8, 6, 8, 2);
    QWidget* row1w = row1->parentWidget();
    std::unique_ptr<GroupRow> gl;
    QGroupBox* layout_group = labelled_group(row1w, QStringLiteral("Layout"), &gl);
    c_.cols_entry_ = make_entry(layout_group, 4);
    gl->addWidget(caption(layout_group, QStringLiteral("Cols:"), c_.cols_entry_));
    gl->addSpacing(2);
    gl->addAttached(c_.cols_entry_);
    gl->addSpacing(6);
    c_.rows_entry_ = make_entry(layout_group, 4);
    gl->addWidget(caption(layout_group, QStringLiteral("Rows:"), c_.rows_entry_));
    gl->addSpacing(2);
    gl->addAttached(c_.rows_entry_);
    gl->addSpacing(6);
    c_.update_btn_ = new QPushButton(QStringLiteral("Update"), layout_group);
    gl->addWidget(c_.update_btn_);
    gl->finish();
    row1->add(layout_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> al;
    QGroupBox* appearance = labelled_group(row1w, QStringLiteral("Appearance"), &al);
    c_.boundary_swatch_ = _make_color_swatch(appearance, qstr(kDefaultBoundaryColor));
    al->addWidget(caption(appearance, QStringLiteral("Boundary:"), c_.boundary_swatch_));
    al->addSpacing(2);
    al->addAttached(c_.boundary_swatch_);
    al->addSpacing(2 + 4);
    c_.boundary_width_entry_ = make_entry(appearance, 4);
    al->addWidget(caption(appearance, QStringLiteral("W:"), c_.boundary_width_entry_));
    al->addSpacing(2);
    al->addAttached(c_.boundary_width_entry_);
    c_.boundary_width_unit_ = make_unit_label(appearance);
    al->addAttached(c_.boundary_width_unit_);
    al->addSpacing(8 + 4);
    c_.background_swatch_ = _make_color_swatch(appearance, qstr(kDefaultBackgroundColor));
    al->addWidget(caption(appearance, QStringLiteral("Background:"), c_.background_swatch_));
    al->addSpacing(2);
    al->addAttached(c_.background_swatch_);
    al->addSpacing(2);
    al->finish();
    row1->add(appearance, Side::Left, {.after = 12});

    // The right end holds two units that wrap as wholes: the layout files, and the export
    // with its format, so a narrow window never leaves one button on a line of its own.
    auto* export_frame = new QWidget(row1w);
    auto* fl = new QHBoxLayout(export_frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    c_.preview_btn_ = new QPushButton(QStringLiteral("Preview\u2026"), export_frame);
    c_.export_btn_ = new QPushButton(QStringLiteral("Export figure\u2026"), export_frame);
    fl->addWidget(c_.preview_btn_);
    fl->addSpacing(4);
    fl->addWidget(c_.export_btn_);
    fl->addSpacing(6);
    c_.export_format_combo_ = make_readonly_combo(export_frame, export_format_items(), 7);
    fl->addWidget(caption(export_frame, QStringLiteral("Format:"), c_.export_format_combo_));
    fl->addSpacing(2);
    fl->addWidget(c_.export_format_combo_);
    fl->addSpacing(6);
    c_.export_dpi_entry_ = make_entry(export_frame, 5);
    fl->addWidget(caption(export_frame, QStringLiteral("DPI:"), c_.export_dpi_entry_));
    fl->addSpacing(2);
    fl->addWidget(c_.export_dpi_entry_);
    row1->add(export_frame, Side::Right, {.before = 4, .after = 6});

    auto* files_frame = new QWidget(row1w);
    auto* ff = new QHBoxLayout(files_frame);
    ff->setContentsMargins(0, 0, 0, 0);
    ff->setSpacing(0);
    c_.save_layout_btn_ = new QPushButton(QStringLiteral("Save layout\u2026"), files_frame);
    c_.load_layout_btn_ = new QPushButton(QStringLiteral("Load layout\u2026"), files_frame);
    ff->addWidget(c_.save_layout_btn_);
    ff->addSpacing(4);
    ff->addWidget(c_.load_layout_btn_);
    row1->add(files_frame, Side::Right, {.before = 2, .after = 8});

    // Row 2: Panel Labels, then Scale Bar over the rest of the row.
    FlowRowLayout* row2 = toolbar_row(rows, controls_widget, 8, 2, 8, 2);
    QWidget* row2w = row2->parentWidget();
    // The cells under the grid size: their shape, gap, margin and lines take effect at once and
    // keep the panels.
    std::unique_ptr<GroupRow> cl;
    QGroupBox* cells_group = labelled_group(row2w, QStringLiteral("Cells"), &cl);
    c_.cells_ = new CellLayoutControl(cells_group, model);
    cl->addWidget(c_.cells_);
    cl->finish();
    row2->add(cells_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> pl;
    QGroupBox* labels_group = labelled_group(row2w, QStringLiteral("Panel Labels"), &pl);
    c_.labels_show_cb_ = new QCheckBox(QStringLiteral("Show"), labels_group);
    apply_check_button_settings(c_.labels_show_cb_);
    pl->addWidget(c_.labels_show_cb_);
    pl->addSpacing(6);
    c_.label_corner_combo_ = make_readonly_combo(labels_group, corner_labels(), 11);
    pl->addWidget(caption(labels_group, QStringLiteral("Corner:"), c_.label_corner_combo_));
    pl->addSpacing(2);
    pl->addAttached(c_.label_corner_combo_);
    pl->addSpacing(6);
    c_.letter_style_combo_ = make_readonly_combo(labels_group, letter_style_items(), 4);
    pl->addWidget(caption(labels_group, QStringLiteral("Style:"), c_.letter_style_combo_));
    pl->addSpacing(2);
    pl->addAttached(c_.letter_style_combo_);
    pl->addSpacing(6);
    c_.bold_letters_cb_ = new QCheckBox(QStringLiteral("Bold"), labels_group);
    apply_check_button_settings(c_.bold_letters_cb_);
    pl->addWidget(c_.bold_letters_cb_);
    pl->addSpacing(6);
    c_.font_combo_ = make_readonly_combo(labels_group, font_family_items(), 13);
    pl->addWidget(caption(labels_group, QStringLiteral("Font:"), c_.font_combo_));
    pl->addSpacing(2);
    pl->addAttached(c_.font_combo_);
    pl->addSpacing(6);
    c_.letter_size_field_ = make_point_field(labels_group, QStringLiteral("Size:"), &c_.letter_size_entry_);
    c_.letter_size_entry_->setToolTip(QStringLiteral("Letter size in pt at the print width (8 pt unless typed)"));
    pl->addWidget(c_.letter_size_field_);
    pl->addSpacing(6);
    c_.label_swatch_ = _make_color_swatch(labels_group, qstr(kDefaultLabelColor));
    pl->addWidget(c_.label_swatch_);
    pl->addSpacing(2);
    pl->finish();
    row2->add(labels_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> sl;
    QGroupBox* scale_group = labelled_group(row2w, QStringLiteral("Scale Bar"), &sl);
    c_.scale_bar_show_cb_ = new QCheckBox(QStringLiteral("Show"), scale_group);
    apply_check_button_settings(c_.scale_bar_show_cb_);
    sl->addWidget(c_.scale_bar_show_cb_);
    sl->addSpacing(6);
    c_.scale_bar_panel_combo_ = make_readonly_combo(scale_group, {}, 5);
    sl->addWidget(caption(scale_group, QStringLiteral("Panel:"), c_.scale_bar_panel_combo_));
    sl->addSpacing(2);
    sl->addAttached(c_.scale_bar_panel_combo_);
    sl->addSpacing(6);
    c_.scale_bar_length_entry_ = make_entry(scale_group, 5);
    sl->addWidget(caption(scale_group, QStringLiteral("L:"), c_.scale_bar_length_entry_));
    sl->addSpacing(2);
    sl->addAttached(c_.scale_bar_length_entry_);
    // Shown while the bar's length is a guess: a length label on a panel without a pixel size.
    c_.scale_bar_guess_label_ = new QLabel(scale_group);
    c_.scale_bar_guess_label_->setStyleSheet(QStringLiteral("color: #b35900;"));
    // Empty rather than hidden, so that the gap to the next field stays.
    sl->addAttached(c_.scale_bar_guess_label_);
    sl->addSpacing(6);
    c_.scale_bar_height_entry_ = make_entry(scale_group, 4);
    sl->addWidget(caption(scale_group, QStringLiteral("H:"), c_.scale_bar_height_entry_));
    sl->addSpacing(2);
    sl->addAttached(c_.scale_bar_height_entry_);
    c_.scale_bar_height_unit_ = make_unit_label(scale_group);
    sl->addAttached(c_.scale_bar_height_unit_);
    sl->addSpacing(6);
    c_.scale_bar_label_entry_ = make_entry(scale_group, 10);
    // No more than a figure shows: a pasted megabyte would stall the field.
    c_.scale_bar_label_entry_->setMaxLength(static_cast<int>(kMaxTextChars));
    sl->addWidget(caption(scale_group, QStringLiteral("Label:"), c_.scale_bar_label_entry_));
    sl->addSpacing(2);
    sl->addAttached(c_.scale_bar_label_entry_);
    sl->addSpacing(6);
    c_.label_size_field_ = make_point_field(scale_group, QStringLiteral("Size:"), &c_.label_size_entry_);
    c_.label_size_entry_->setToolTip(QStringLiteral("Label size in pt at the print width (6 pt unless typed)"));
    sl->addWidget(c_.label_size_field_);
    sl->addSpacing(6);
    c_.scale_bar_corner_combo_ = make_readonly_combo(scale_group, corner_labels(), 11);
    sl->addWidget(caption(scale_group, QStringLiteral("Corner:"), c_.scale_bar_corner_combo_));
    sl->addSpacing(2);
    sl->addAttached(c_.scale_bar_corner_combo_);
    sl->addSpacing(6);
    c_.scale_bar_swatch_ = _make_color_swatch(scale_group, qstr(kDefaultLabelColor));
    sl->addWidget(c_.scale_bar_swatch_);
    sl->addSpacing(4);
    sl->finish();
    row2->add(scale_group, Side::Left, {.expand = true});

    name_controls();
    // The swatches are chosen from the keyboard as well: Tab reaches them, Space opens the chooser.
    for (ColorSwatch* swatch : {c_.boundary_swatch_.data(), c_.background_swatch_.data(), c_.label_swatch_.data(),
                                c_.scale_bar_swatch_.data()}) {
        swatch->setFocusPolicy(Qt::StrongFocus);
    }
}

void ToolbarLayout::name_controls() {
    // Names by which tests find the controls, as a user finds them by their captions.
    c_.cols_entry_->setObjectName(QStringLiteral("cols_entry"));
    c_.rows_entry_->setObjectName(QStringLiteral("rows_entry"));
    c_.update_btn_->setObjectName(QStringLiteral("update_button"));
    c_.boundary_swatch_->setObjectName(QStringLiteral("boundary_swatch"));
    c_.boundary_width_entry_->setObjectName(QStringLiteral("boundary_width_entry"));
    c_.background_swatch_->setObjectName(QStringLiteral("background_swatch"));
    c_.export_format_combo_->setObjectName(QStringLiteral("export_format_combo"));
    c_.export_dpi_entry_->setObjectName(QStringLiteral("export_dpi_entry"));
    c_.save_layout_btn_->setObjectName(QStringLiteral("save_layout_button"));
    c_.load_layout_btn_->setObjectName(QStringLiteral("load_layout_button"));
    c_.export_btn_->setObjectName(QStringLiteral("export_button"));
    c_.preview_btn_->setObjectName(QStringLiteral("preview_button"));
    c_.labels_show_cb_->setObjectName(QStringLiteral("labels_show_check"));
    c_.label_corner_combo_->setObjectName(QStringLiteral("label_corner_combo"));
    c_.label_swatch_->setObjectName(QStringLiteral("label_swatch"));
    c_.letter_style_combo_->setObjectName(QStringLiteral("letter_style_combo"));
    c_.bold_letters_cb_->setObjectName(QStringLiteral("bold_letters_check"));
    c_.font_combo_->setObjectName(QStringLiteral("font_combo"));
    c_.scale_bar_swatch_->setObjectName(QStringLiteral("scale_bar_swatch"));
    c_.scale_bar_show_cb_->setObjectName(QStringLiteral("scale_bar_show_check"));
    c_.scale_bar_panel_combo_->setObjectName(QStringLiteral("scale_bar_panel_combo"));
    c_.scale_bar_length_entry_->setObjectName(QStringLiteral("scale_bar_length_entry"));
    c_.scale_bar_guess_label_->setObjectName(QStringLiteral("scale_bar_guess_label"));
    c_.scale_bar_height_entry_->setObjectName(QStringLiteral("scale_bar_height_entry"));
    c_.scale_bar_label_entry_->setObjectName(QStringLiteral("scale_bar_label_entry"));
    c_.scale_bar_corner_combo_->setObjectName(QStringLiteral("scale_bar_corner_combo"));
    c_.letter_size_entry_->setObjectName(QStringLiteral("letter_size_entry"));
    c_.label_size_entry_->setObjectName(QStringLiteral("label_size_entry"));
}

void ToolbarLayout::fit_to_window_height(int window_height) {
    // On a short screen (or at a large scale) the line of advice gives its room to the panels.
    if (!c_.hint_label_) return;
    QWidget* line = c_.hint_label_->parentWidget();
    const bool room = window_height >= kHintMinWindowHeight;
    if (line->isHidden() == room) line->setVisible(room);
}

}  // namespace velkaro
