#include "velkaro/app/calibrated_scale_bar.h"
#include "velkaro/app/velkaro_app.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "velkaro/app/export_job.h"
#include "velkaro/app/figure_commands.h"
#include "velkaro/app/figure_file_actions.h"
#include "velkaro/app/idle.h"
#include "velkaro/app/panel_grid_layout.h"
#include "macos_file_drop/macos_file_drop.h"
#include "velkaro/app/pack_row.h"
#include "velkaro/app/qt_image.h"
#include "velkaro/app/toolbar_values.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/settings/coerce.h"
#include "velkaro/settings/geometry.h"

namespace velkaro {

namespace {

constexpr int kMaxGrid = 12;
constexpr int kPushPassDelayMs = 150;
constexpr int kDropPollMs = 50;

QStringList corner_items() {
    QStringList out;
    for (auto c : CORNERS) out << QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    return out;
}

QLabel* caption(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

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

FlowRowLayout* toolbar_row(QVBoxLayout* rows, QWidget* parent, int left, int top, int right,
                           int bottom) {
    auto* row = new QWidget(parent);
    auto* l = new FlowRowLayout(row);
    l->setContentsMargins(left, top, right, bottom);
    l->set_line_spacing(kWrapLineSpacing);
    rows->addWidget(row);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- pure rules of the grid

QSize window_size_for_layout(int cols, int rows, int chrome, int screen_w, int screen_h) {
    constexpr int kPanelW = 208;  // canvas 200 + grid allowance 8
    constexpr int kPanelH = 238;  // canvas 200 + button row 30 + grid allowance 8
    constexpr int kContainer = 20;
    int width = cols * kPanelW + kContainer;
    int height = rows * kPanelH + chrome + kContainer;
    width = std::max(600, width);
    height = std::max(400, height);
    width = std::min(width, screen_w - 50);
    height = std::min(height, screen_h - 80);
    return {width, height};
}

std::optional<QRect> fit_square_geometry(int W, int H, int cols, int rows) {
    if (W <= 1 || H <= 1 || cols < 1 || rows < 1) return std::nullopt;
    constexpr double kCell = 12;
    constexpr double kButtons = 30;
    constexpr double kContainer = 16;
    const double side_w = (W - kContainer) / cols - kCell;
    const double side_h = (H - kContainer) / rows - kCell - kButtons;
    const double side = std::max(50.0, std::min(side_w, side_h));
    int frame_w = static_cast<int>(std::trunc(cols * (side + kCell) + kContainer));
    int frame_h = static_cast<int>(std::trunc(rows * (side + kCell + kButtons) + kContainer));
    frame_w = std::max(1, std::min(frame_w, W));
    frame_h = std::max(1, std::min(frame_h, H));
    const int x = std::max(0, (W - frame_w) / 2);
    const int y = std::max(0, (H - frame_h) / 2);
    return QRect(x, y, frame_w, frame_h);
}

bool apply_geometry_string(QWidget* window, const QString& geom) {
    const auto g = parse_geometry(geom.toStdString());
    if (!g || window == nullptr || g->width < 1 || g->height < 1) return false;
    // What the window manager adds around the client area, known once the window is shown.
    const QSize decoration = window->frameGeometry().size() - window->geometry().size();
    window->resize(g->width, g->height);
    if (g->position) {
        const GeometryPosition& p = *g->position;
        // "+" offsets are desktop coordinates of the frame, exactly as current_geometry_string
        // reports them, so a stored geometry comes back where it was. "-" offsets count from
        // the far edge of the screen's usable area to the frame's far edge.
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        const QSize frame = window->size() + decoration.expandedTo(QSize(0, 0));
        const long long x = p.x_from_right
                                ? static_cast<long long>(avail.x()) + avail.width() - p.x - frame.width()
                                : p.x;
        const long long y = p.y_from_right
                                ? static_cast<long long>(avail.y()) + avail.height() - p.y - frame.height()
                                : p.y;
        constexpr long long kLimit = 1 << 24;  // far beyond any desktop, far from overflow
        window->move(static_cast<int>(std::clamp(x, -kLimit, kLimit)),
                     static_cast<int>(std::clamp(y, -kLimit, kLimit)));
    }
    return true;
}

QString current_geometry_string(const QWidget* window) {
    Geometry g;
    g.width = window->width();
    g.height = window->height();
    // A window that was never placed has no position yet: the window manager decides it.
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        // A frame left of or above the desktop origin is "+-N", not "-N" (which would count
        // from the right edge).
        const QPoint p = window->pos();
        g.position = GeometryPosition{false, p.x(), false, p.y()};
    }
    return QString::fromStdString(format_geometry(g));
}

// ---------------------------------------------------------------- construction

VelkaroApp::VelkaroApp(AppConfig config, std::shared_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), config_(std::move(config)), dialogs_(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Velkaro"));
    setMinimumSize(600, 500);

    _geometry_user_placed.reset();
    _startup_geometry = _read_window_geometry_file();
    if (_startup_geometry && !_startup_geometry->isEmpty()) {
        if (apply_geometry_string(this, *_startup_geometry)) {
            _geometry_user_placed = *_startup_geometry;
        } else {
            apply_geometry_string(this, QStringLiteral("900x650"));
        }
    } else {
        apply_geometry_string(this, QStringLiteral("900x650"));
    }

    _load_window_icons();

    panels.clear();
    boundary_color = QStringLiteral("#000000");
    scale_bar_pos_frac.reset();
    _last_export_dir.reset();

    // The menu bar first, so that the first grid's window size counts it.
    figure_files = new FigureFileActions(this);
    _build_ui();
    _load_last_settings();
    figure_history = new FigureHistory(this);
    figure_files->attach(figure_history);

    start_geometry_snapshots(this);

    after_idle(this, [this] { _update_scale_bar_panel_options(); });
    after_idle(this, [this] { _ensure_toolbar_defaults_visible(); });
    QTimer::singleShot(kPushPassDelayMs, this, [this] { _push_toolbar_widgets_from_vars(); });
    after_idle(this, [this] { _sync_checkbox_glyphs_and_panels(); });
    if (_startup_geometry && !_startup_geometry->isEmpty()) {
        const QString g = *_startup_geometry;
        after_idle(this, [this, g] { _restore_window_geometry(g); });
    }
    // The native drop queue (macOS, or switched on by tests) is emptied by its own poll. On
    // macOS the application menu's Quit closes every window, so it runs _on_close like the
    // close button does.
    if (macos_file_drop::is_active()) {
        QTimer::singleShot(kDropPollMs, this, [this] { _poll_mac_path_drop_queue(); });
    }
}

void VelkaroApp::_poll_mac_path_drop_queue() {
    const QPointer<VelkaroApp> self(this);
    try {
        macos_file_drop::drain_path_drop_queue();
    } catch (...) {
        // A failed delivery must not stop the polling.
    }
    // The timer dies with the window: no poll runs after it is gone.
    if (!self) return;
    QTimer::singleShot(kDropPollMs, this, [this] { _poll_mac_path_drop_queue(); });
}

VelkaroApp::~VelkaroApp() = default;

void VelkaroApp::_load_window_icons() {
    try {
        const QString path = program_file(QStringLiteral("Velkaro logo.png"));
        if (path.isEmpty()) return;
        const RgbImage logo = decode_image(QFile::encodeName(path).toStdString());
        std::vector<QPixmap> photos;
        QIcon icon;
        for (const int size : {256, 128, 64, 48, 32, 16}) {
            QPixmap pm = pixmap_of(resample_lanczos(logo, size, size));
            icon.addPixmap(pm);
            photos.push_back(pm);
        }
        _icon_photos = std::move(photos);
        setWindowIcon(icon);
        // The default icon of every window the program opens later.
        QApplication::setWindowIcon(icon);
    } catch (const std::exception&) {
        // No logo: the toolkit's own icon stays.
    }
}

void VelkaroApp::_load_toolbar_logo(QWidget* toolbar, PackRowLayout* layout) {
    try {
        const QString path = program_file(QStringLiteral("Velkaro logo.png"));
        if (path.isEmpty()) return;
        RgbImage logo = decode_image(QFile::encodeName(path).toStdString());
        const double r = std::min(64.0 / logo.width(), 64.0 / logo.height());
        if (r < 1.0) {
            const int w = std::max(1, static_cast<int>(std::trunc(logo.width() * r)));
            const int h = std::max(1, static_cast<int>(std::trunc(logo.height() * r)));
            logo = resample_lanczos(logo, w, h);
        }
        _logo_photo = pixmap_of(logo);
        auto* label = new QLabel(toolbar);
        label->setPixmap(_logo_photo);
        label->setContentsMargins(0, 4, 0, 4);
        layout->add(label, PackRowLayout::Side::Right, 4, 8);
        _logo_label = label;
    } catch (const std::exception&) {
        _logo_label = nullptr;
        _logo_photo = QPixmap();
    }
}

QLineEdit* VelkaroApp::_make_entry(QWidget* parent, StoredValue* var, int chars) {
    auto* e = new QLineEdit(parent);
    e->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(e, chars);
    link_entry(e, var);
    return e;
}

QCheckBox* VelkaroApp::_make_check_button(QWidget* parent, const QString& text,
                                          StoredValue* var) {
    auto* cb = new QCheckBox(text, parent);
    apply_check_button_settings(cb);
    link_check_button(cb, var, 1, 0);
    return cb;
}

QComboBox* VelkaroApp::_make_readonly_combo(QWidget* parent, const QStringList& items,
                                            StoredValue* var, int chars) {
    auto* c = new QComboBox(parent);
    c->setEditable(false);
    c->addItems(items);
    set_width_in_chars(c, chars);
    link_readonly_combo(c, var);
    return c;
}

QWidget* VelkaroApp::_build_toolbar(QWidget* parent) {
    // The logo holds the right end; the rows of controls take the rest of the width and wrap
    // onto further lines when it is too narrow for them, so no control is ever out of reach.
    using Side = FlowRowLayout::Side;
    auto* toolbar = new QFrame(parent);
    QFont toolbar_font(QStringLiteral("Segoe UI"));
    toolbar_font.setPointSize(8);
    toolbar->setFont(toolbar_font);
    auto* bar = new PackRowLayout(toolbar);

    // The logo first, so it holds the right end; the controls take the rest.
    _load_toolbar_logo(toolbar, bar);
    auto* controls = new QWidget(toolbar);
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

    // Row 1: Layout and Appearance from the left; Format, Export, Load, Save from the right.
    FlowRowLayout* row1 = toolbar_row(rows, controls, 8, 6, 8, 2);
    QWidget* row1w = row1->parentWidget();
    std::unique_ptr<GroupRow> gl;
    QGroupBox* layout_group = labelled_group(row1w, QStringLiteral("Layout"), &gl);
    gl->addWidget(caption(layout_group, QStringLiteral("Cols:")));
    gl->addSpacing(2);
    _cols_entry = _make_entry(layout_group, cols_var, 4);
    gl->addAttached(_cols_entry);
    gl->addSpacing(6);
    gl->addWidget(caption(layout_group, QStringLiteral("Rows:")));
    gl->addSpacing(2);
    _rows_entry = _make_entry(layout_group, rows_var, 4);
    gl->addAttached(_rows_entry);
    gl->addSpacing(6);
    _update_btn = new QPushButton(QStringLiteral("Update"), layout_group);
    gl->addWidget(_update_btn);
    connect(_update_btn, &QPushButton::clicked, this, [this] { _apply_layout(true); });
    connect(_cols_entry, &QLineEdit::returnPressed, this, [this] { _apply_layout(true); });
    connect(_rows_entry, &QLineEdit::returnPressed, this, [this] { _apply_layout(true); });
    gl->finish();
    row1->add(layout_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> al;
    QGroupBox* appearance = labelled_group(row1w, QStringLiteral("Appearance"), &al);
    al->addWidget(caption(appearance, QStringLiteral("Boundary:")));
    al->addSpacing(2);
    boundary_swatch = _make_color_swatch(appearance, QStringLiteral("#000000"));
    connect(boundary_swatch, &ColorSwatch::clicked, this, [this] { _pick_boundary_color(); });
    al->addAttached(boundary_swatch);
    al->addSpacing(2 + 4);
    al->addWidget(caption(appearance, QStringLiteral("W:")));
    al->addSpacing(2);
    _boundary_width_entry = _make_entry(appearance, boundary_width_var, 4);
    al->addAttached(_boundary_width_entry);
    al->addSpacing(8 + 4);
    al->addWidget(caption(appearance, QStringLiteral("Background:")));
    al->addSpacing(2);
    background_swatch = _make_color_swatch(appearance, QStringLiteral("#ffffff"));
    connect(background_swatch, &ColorSwatch::clicked, this, [this] { _pick_background_color(); });
    al->addAttached(background_swatch);
    al->addSpacing(2);
    al->finish();
    row1->add(appearance, Side::Left, {.after = 12});

    auto* format_frame = new QWidget(row1w);
    auto* fl = new QHBoxLayout(format_frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    fl->addWidget(caption(format_frame, QStringLiteral("Format:")));
    fl->addSpacing(2);
    _export_format_combo =
        _make_readonly_combo(format_frame, export_format_items(), export_format_var, 7);
    fl->addWidget(_export_format_combo);
    fl->addSpacing(6);
    fl->addWidget(caption(format_frame, QStringLiteral("DPI:")));
    fl->addSpacing(2);
    _export_dpi_entry = _make_entry(format_frame, export_dpi_var, 5);
    _export_dpi_entry->setToolTip(
        QStringLiteral("Print resolution recorded in the exported file (1 to 10000)"));
    fl->addWidget(_export_dpi_entry);
    row1->add(format_frame, Side::Right, {.after = 6});

    _export_btn = new QPushButton(QStringLiteral("Export figure\u2026"), row1w);
    _load_layout_btn = new QPushButton(QStringLiteral("Load layout\u2026"), row1w);
    _save_layout_btn = new QPushButton(QStringLiteral("Save layout\u2026"), row1w);
    connect(_save_layout_btn, &QPushButton::clicked, this, [this] { _save_layout_to_file(); });
    connect(_load_layout_btn, &QPushButton::clicked, this, [this] { _load_layout_from_file(); });
    connect(_export_btn, &QPushButton::clicked, this, [this] { _export(); });
    row1->add(_export_btn, Side::Right, {.before = 4, .after = 4});
    _preview_btn = new QPushButton(QStringLiteral("Preview\u2026"), row1w);
    connect(_preview_btn, &QPushButton::clicked, this, [this] { _show_figure_preview(); });
    row1->add(_preview_btn, Side::Right, {.before = 2, .after = 2});
    row1->add(_load_layout_btn, Side::Right, {.before = 2, .after = 2});
    row1->add(_save_layout_btn, Side::Right, {.before = 2, .after = 2});

    // Row 2: Panel Labels, then Scale Bar over the rest of the row.
    FlowRowLayout* row2 = toolbar_row(rows, controls, 8, 2, 8, 2);
    QWidget* row2w = row2->parentWidget();
    std::unique_ptr<GroupRow> pl;
    QGroupBox* labels_group = labelled_group(row2w, QStringLiteral("Panel Labels"), &pl);
    _labels_show_cb = _make_check_button(labels_group, QStringLiteral("Show"), labels_visible_var);
    // The toggle is ours: one click or one space key, one toggle.
    _labels_show_cb->installEventFilter(this);
    pl->addWidget(_labels_show_cb);
    pl->addSpacing(6);
    pl->addWidget(caption(labels_group, QStringLiteral("Corner:")));
    pl->addSpacing(2);
    _label_corner_combo = _make_readonly_combo(labels_group, corner_items(), label_corner_var, 11);
    connect(_label_corner_combo, &QComboBox::activated, this, [this] { _on_label_corner_change(); });
    pl->addAttached(_label_corner_combo);
    pl->addSpacing(6);
    label_swatch = _make_color_swatch(labels_group, label_color);
    connect(label_swatch, &ColorSwatch::clicked, this, [this] { _pick_label_color(); });
    pl->addWidget(label_swatch);
    pl->addSpacing(2);
    pl->finish();
    row2->add(labels_group, Side::Left, {.after = 12});

    std::unique_ptr<GroupRow> sl;
    QGroupBox* scale_group = labelled_group(row2w, QStringLiteral("Scale Bar"), &sl);
    _scale_bar_show_cb = _make_check_button(scale_group, QStringLiteral("Show"), scale_bar_var);
    connect(_scale_bar_show_cb, &QCheckBox::clicked, this, [this] { _on_scale_bar_toggle(); });
    sl->addWidget(_scale_bar_show_cb);
    sl->addSpacing(6);
    sl->addWidget(caption(scale_group, QStringLiteral("Panel:")));
    sl->addSpacing(2);
    scale_bar_panel_combo = _make_readonly_combo(scale_group, {}, scale_bar_panel_var, 3);
    connect(scale_bar_panel_combo, &QComboBox::activated, this,
            [this] { _on_scale_bar_panel_change(); });
    sl->addAttached(scale_bar_panel_combo);
    sl->addSpacing(6);
    sl->addWidget(caption(scale_group, QStringLiteral("L:")));
    sl->addSpacing(2);
    _scale_bar_length_entry = _make_entry(scale_group, scale_bar_length_var, 5);
    sl->addAttached(_scale_bar_length_entry);
    sl->addSpacing(6);
    sl->addWidget(caption(scale_group, QStringLiteral("H:")));
    sl->addSpacing(2);
    _scale_bar_height_entry = _make_entry(scale_group, scale_bar_height_var, 4);
    sl->addAttached(_scale_bar_height_entry);
    sl->addSpacing(6);
    sl->addWidget(caption(scale_group, QStringLiteral("Label:")));
    sl->addSpacing(2);
    _scale_bar_label_entry = _make_entry(scale_group, scale_bar_label_var, 10);
    _scale_bar_label_entry->installEventFilter(this);
    sl->addAttached(_scale_bar_label_entry);
    sl->addSpacing(6);
    sl->addWidget(caption(scale_group, QStringLiteral("Corner:")));
    sl->addSpacing(2);
    _scale_bar_corner_combo =
        _make_readonly_combo(scale_group, corner_items(), scale_bar_corner_var, 11);
    connect(_scale_bar_corner_combo, &QComboBox::activated, this,
            [this] { _on_scale_bar_corner_change(); });
    sl->addAttached(_scale_bar_corner_combo);
    sl->addSpacing(4);
    connect(scale_bar_length_var, &StoredValue::written, this, [this] { _update_scale_bar_previews(); });
    connect(scale_bar_height_var, &StoredValue::written, this, [this] { _update_scale_bar_previews(); });
    sl->finish();
    row2->add(scale_group, Side::Left, {.expand = true});

    return toolbar;
}

void VelkaroApp::_build_ui() {
    // Stored values with their initial values, which are also the fallbacks everywhere.
    cols_var = new StoredValue(QStringLiteral("2"), this);
    rows_var = new StoredValue(QStringLiteral("2"), this);
    boundary_color_var = new StoredValue(QStringLiteral("#000000"), this);
    boundary_width_var = new StoredValue(QStringLiteral("2"), this);
    background_color_var = new StoredValue(QStringLiteral("#ffffff"), this);
    export_format_var = new StoredValue(QStringLiteral("PNG"), this);
    export_dpi_var = new StoredValue(QStringLiteral("300"), this);
    labels_visible_var = new StoredValue(1, this);
    label_corner_var = new StoredValue(QStringLiteral("Top-left"), this);
    label_color = QStringLiteral("#000000");
    scale_bar_var = new StoredValue(0, this);
    scale_bar_panel_var = new StoredValue(QStringLiteral("A"), this);
    scale_bar_length_var = new StoredValue(QStringLiteral("50"), this);
    scale_bar_height_var = new StoredValue(QStringLiteral("12"), this);
    scale_bar_label_var = new StoredValue(QStringLiteral("10 \u00b5m"), this);
    scale_bar_corner_var = new StoredValue(QStringLiteral("Bottom-right"), this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    column->addWidget(_build_toolbar(central));

    column->addSpacing(2);
    auto* separator = new QFrame(central);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    column->addSpacing(2);

    // The panel area has no layout: _fit_square_panels places the container in it.
    panel_area = new QFrame(central);
    panel_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    panel_area->setMinimumSize(1, 1);
    panel_area->installEventFilter(this);
    column->addWidget(panel_area, 1);

    panel_container = new QWidget(panel_area);
    // The geometry _fit_square_panels assumes: the container keeps 8 px on each side (16 in
    // all), and each panel 2 px on each side of its cell (4 of the 12 per cell; its own margin
    // and the canvas's ring take the other 8).
    grid_ = new PanelGridLayout(panel_container, 2);
    grid_->setContentsMargins(8, 8, 8, 8);

    _apply_layout(true);

    connect(labels_visible_var, &StoredValue::written, this, [this] { _on_panel_labels_var_trace(); });
}

// ---------------------------------------------------------------- events

void VelkaroApp::closeEvent(QCloseEvent* event) {
    // Unsaved images: "Save changes to the figure?"; Cancel keeps the window open.
    if (!closed_ && figure_files && !figure_files->may_discard_figure()) {
        event->ignore();
        return;
    }
    // An export still running is stopped, leaving no file behind.
    delete _export_job.data();
    _on_close();
    event->accept();
}

bool VelkaroApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_area && event->type() == QEvent::Resize) {
        after_idle(this, [this] { _fit_square_panels(); });
        return false;
    }
    if (watched == _labels_show_cb && _labels_show_cb) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton) return false;
                const bool inside = _labels_show_cb->rect().contains(me->position().toPoint());
                _labels_show_cb->setDown(false);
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
    if (watched == _scale_bar_label_entry && event->type() == QEvent::FocusOut) {
        _update_scale_bar_previews();
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void VelkaroApp::_on_close() {
    if (closed_) return;
    closed_ = true;
    flush_idle();
    const QString geom = current_geometry_string(this);
    _geometry_user_placed = geom;
    _write_window_geometry_file(geom);
    _save_last_settings();
    Q_EMIT closed();
}

// ---------------------------------------------------------------- panel grid

std::pair<int, int> VelkaroApp::_get_layout_dims() const {
    const QString c = _read_entry_or_var(_cols_entry, cols_var);
    const QString r = _read_entry_or_var(_rows_entry, rows_var);
    return {_parse_layout_dim(Value(c.toStdString()), 2),
            _parse_layout_dim(Value(r.toStdString()), 2)};
}

void VelkaroApp::_apply_layout(bool resize_window) {
    const auto [cols, rows] = _get_layout_dims();
    cols_var->set_text(QString::number(cols));
    rows_var->set_text(QString::number(rows));
    if (resize_window) _resize_window_for_layout(cols, rows);

    // Every apply starts from empty panels; their timers and idle work die with them.
    for (QWidget* child : panel_container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    panels.clear();

    const QString corner_key =
        QString::fromStdString(_corner_key_from_label(label_corner_var->text().toStdString()));
    const QString background = background_color_var->text();

    for (int k = 0; k < kMaxGrid; ++k) {
        grid_->setRowStretch(k, 0);
        grid_->setRowMinimumHeight(k, 0);
        grid_->setColumnStretch(k, 0);
        grid_->setColumnMinimumWidth(k, 0);
    }
    for (int i = 0; i < rows; ++i) grid_->setRowStretch(i, 1);
    for (int j = 0; j < cols; ++j) grid_->setColumnStretch(j, 1);

    const bool shown = panel_labels_shown();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int idx = i * cols + j;
            PanelOptions opts;
            opts.panel_index = idx;
            opts.boundary_color = boundary_color;
            opts.background_color = background;
            opts.labels_visible = shown;
            opts.label_color = label_color;
            opts.label_corner = corner_key;
            opts.on_resize = [this] { _update_scale_bar_previews(); };
            opts.label_visible_provider = [this] { return panel_labels_shown(); };
            opts.dialogs = dialogs_;
            opts.image_open_types = config_.image_open_types;
            opts.debug_drop = config_.debug_drop;
            opts.dnd_available = config_.dnd_available;
            auto* panel = new PanelWidget(panel_container, [this] { _on_panel_update(); },
                                          std::move(opts));
            panel->get_export_cell_size = [this] { return _get_export_cell_size(); };
            panel->on_locate = [this, idx] { _locate_image(idx); };
            grid_->addWidget(panel, i, j);
            panels.push_back(panel);
            if (figure_history) figure_history->attach_panel(panel);
        }
    }
    _grid_dims = {cols, rows};

    _update_scale_bar_panel_options();
    _update_scale_bar_previews();
    flush_idle();

    std::vector<QPointer<PanelWidget>> current(panels.begin(), panels.end());
    for (const auto& p : current) {
        if (!p) continue;
        p->_update_label_position();
        p->after_idle_refresh();
    }
    _fit_square_panels();
    after_idle(this, [this] { _fit_square_panels(); });
    _push_toolbar_widgets_from_vars();
}

void VelkaroApp::_resize_window_for_layout(int cols, int rows) {
    flush_idle();
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect avail = scr ? scr->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The width does not depend on the chrome; the toolbar's height depends on the width,
    // because its rows wrap when the window is narrow.
    const int new_width = window_size_for_layout(cols, rows, 0, avail.width(), avail.height()).width();
    // Before the window is shown its layouts have not run: the chrome is what the toolbar and
    // separator ask for at the new width. A shown window measures it, corrected by what the
    // toolbar gains or loses at the new width.
    int chrome = isVisible() ? height() - (panel_area ? panel_area->height() : 0) +
                                   _chrome_from_size_hints(new_width) -
                                   _chrome_from_size_hints(width())
                             : _chrome_from_size_hints(new_width);
    if (chrome < 50) chrome = 120;
    if (chrome_for_test) chrome = *chrome_for_test;
    const QSize size = window_size_for_layout(cols, rows, chrome, avail.width(), avail.height());
    const std::string geom = geometry_with_size(
        size.width(), size.height(), Value(current_geometry_string(this).toStdString()));
    apply_geometry_string(this, QString::fromStdString(geom));
}

int VelkaroApp::_chrome_from_size_hints(int window_width) const {
    const QWidget* central = centralWidget();
    if (central == nullptr || central->layout() == nullptr) return 0;
    int h = 0;
    QLayout* column = central->layout();
    // The menu bar, when the window carries it, is part of the height above the panels.
    if (const QWidget* menu = menuWidget(); menu != nullptr && !menu->isHidden() &&
                                            menu->parentWidget() == this) {
        h += menu->hasHeightForWidth() ? menu->heightForWidth(window_width)
                                       : menu->sizeHint().height();
    }
    const QMargins m = column->contentsMargins();
    const int inner_width = window_width - m.left() - m.right();
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        if (item->widget() == panel_area) continue;
        h += item->hasHeightForWidth() ? item->heightForWidth(inner_width)
                                       : item->sizeHint().height();
    }
    return h;
}

void VelkaroApp::_fit_square_panels() {
    flush_idle();
    if (!panel_area || !panel_container) return;
    const auto [cols, rows] = _get_layout_dims();
    const auto rect = fit_square_geometry(panel_area->width(), panel_area->height(), cols, rows);
    if (rect) panel_container->setGeometry(*rect);
}

std::pair<int, int> VelkaroApp::_get_export_cell_size() const {
    int max_dim = 0;
    for (const PanelWidget* p : panels) {
        // Only the size counts: no need to copy the region.
        if (const auto s = p->display_size()) max_dim = std::max({max_dim, s->first, s->second});
    }
    const int cell = max_dim > 0 ? max_dim : 400;
    return {cell, cell};
}

void VelkaroApp::_on_panel_update() {
    for (PanelWidget* p : panels) p->after_idle_refresh();
    // A new image or crop anywhere can change the cells, and with them the bar.
    after_idle(this, [this] { _update_scale_bar_previews(); });
    if (figure_history) figure_history->panels_changed();
}

// ---------------------------------------------------------------- letters and appearance

bool VelkaroApp::panel_labels_shown() const {
    const auto v = labels_visible_var ? labels_visible_var->to_int() : std::nullopt;
    return v.has_value() && *v != 0;
}

void VelkaroApp::_set_panel_labels_visible(bool visible) {
    labels_visible_var->set_int(visible ? 1 : 0);
    if (_labels_show_cb) _labels_show_cb->setChecked(visible);
    _sync_panel_labels_from_var();
}

void VelkaroApp::_toggle_panel_labels_checkbox_from_mouse() {
    _set_panel_labels_visible(!panel_labels_shown());
}

void VelkaroApp::_toggle_panel_labels_checkbox_from_keyboard() {
    _set_panel_labels_visible(!panel_labels_shown());
}

void VelkaroApp::_on_panel_labels_var_trace() {
    after_idle(this, [this] { _sync_panel_labels_from_var(); });
}

void VelkaroApp::_sync_panel_labels_from_var() {
    if (panels.empty()) return;
    for (PanelWidget* p : panels) p->update_labels_visible();
}

void VelkaroApp::_on_label_corner_change() {
    const QString key =
        QString::fromStdString(_corner_key_from_label(label_corner_var->text().toStdString()));
    for (PanelWidget* p : panels) p->update_label_corner(key);
}

void VelkaroApp::_pick_boundary_color() {
    const QPointer<VelkaroApp> self(this);
    const auto c = dialogs_->choose_color(this, boundary_color, QStringLiteral("Boundary color"));
    if (!self || !c) return;
    boundary_color = *c;
    boundary_color_var->set_text(*c);
    if (boundary_swatch) boundary_swatch->set_color(*c);
    for (PanelWidget* p : panels) p->update_boundary_color(*c);
}

void VelkaroApp::_pick_background_color() {
    const QPointer<VelkaroApp> self(this);
    const auto c = dialogs_->choose_color(this, background_color_var->text(),
                                          QStringLiteral("Background (blank space) color"));
    if (!self || !c) return;
    background_color_var->set_text(*c);
    if (background_swatch) background_swatch->set_color(*c);
    for (PanelWidget* p : panels) p->update_background_color(*c);
}

void VelkaroApp::_pick_label_color() {
    const QPointer<VelkaroApp> self(this);
    const auto c = dialogs_->choose_color(this, label_color, QStringLiteral("Panel label color"));
    if (!self || !c) return;
    label_color = *c;
    if (label_swatch) label_swatch->set_color(*c);
    for (PanelWidget* p : panels) p->update_label_color(*c);
}

}  // namespace velkaro
