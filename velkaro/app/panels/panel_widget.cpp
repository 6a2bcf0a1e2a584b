#include "velkaro/app/panels/panel_widget.h"

#include "velkaro/app/panels/mark_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QWheelEvent>
#include <QStyleOptionButton>
#include <QIcon>
#include <QPolygon>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/common/fonts.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/dialogs/pixel_size_dialog.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/resample.h"

namespace velkaro {

namespace {

constexpr int kResizeDebounceMs = 100;

// What _fit_square_panels reserves under each canvas_ for the button row.
constexpr int kButtonRowHeight = 30;
// Space between a button's text and its edges.
constexpr int kButtonTextPadding = 6;
// Space around an icon on a button, both sides together.
constexpr int kIconButtonPadding = 8;

// The style's buttons are wide enough for a dialog; in a panel of 200 px they would leave
// no room for the image's size, so they are only as wide as their text (or icon) needs.
void fit_button(QPushButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->text().isEmpty()) {
        // An icon alone: the narrowest panel (a canvas of kMinPanelSide) holds both buttons.
        b->setFixedWidth(b->iconSize().width() + kIconButtonPadding);
        b->setFixedHeight(std::min(b->sizeHint().height(), kButtonRowHeight - 4));
        return;
    }
    const QSize content = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) +
                       2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
    b->setFixedWidth(content.width() + std::max(margin, 2 * kButtonTextPadding));
    b->setFixedHeight(std::min(b->sizeHint().height(), kButtonRowHeight - 4));
}

// A crop mark: two corner brackets that overlap, drawn for the Crop button of a narrow panel.
QIcon crop_icon(const QColor& ink) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawPolyline(QPolygon({QPoint(4, 1), QPoint(4, 11), QPoint(14, 11)}));
    p.drawPolyline(QPolygon({QPoint(1, 4), QPoint(11, 4), QPoint(11, 14)}));
    return QIcon(pm);
}

const QString kLoadText = QStringLiteral("Load");
const QString kCropText = QStringLiteral("Crop");

// Fallbacks for colour strings the toolkit cannot show: the ring and background keep what
// they showed before (initially black and white), the letter is black.
const QColor kDefaultBoundary(0, 0, 0);
const QColor kDefaultBackground(255, 255, 255);
const QColor kDefaultLetter(0, 0, 0);
// The ring of a panel among the cells selected for merging.
const QColor kSelectedRing(47, 124, 246);

}  // namespace

QSize ElidingLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::set_text(const QString& text) {
    setText(text);
    // The whole text is always a hover away, also when the row shows it cut.
    setToolTip(text);
}

bool ElidingLabel::is_elided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&painter, r, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shown, foregroundRole());
}

PanelWidget::PanelWidget(QWidget* parent, FigureModel* model, PanelOptions options)
    : QFrame(parent), model_(model) {
    // 1. The frame with its inner margin.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // 2. Arguments. What the panel shows comes from the figure.
    on_resize_ = std::move(options.on_resize);
    panel_index_ = options.panel_index;
    label_corner_ = options.label_corner;
    label_visible_provider_ = std::move(options.label_visible_provider);
    dialogs_ = std::move(options.dialogs);
    image_open_types_ = std::move(options.image_open_types);
    debug_drop_ = options.debug_drop;
    dnd_available_ = options.dnd_available;
    add_grid_actions_ = std::move(options.add_grid_actions);
    _resize_after_id = new QTimer(this);
    _resize_after_id->setSingleShot(true);
    _resize_after_id->setInterval(kResizeDebounceMs);
    connect(_resize_after_id, &QTimer::timeout, this, &PanelWidget::_do_resize_refresh);

    // 3. The button row keeps its height; the canvas_ takes what remains. Its height is the
    // 30 px that _fit_square_panels reserves under every canvas_.
    auto* row = new QWidget(this);
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->setFixedHeight(kButtonRowHeight);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    load_btn_ = new QPushButton(kLoadText, row);
    crop_btn_ = new QPushButton(kCropText, row);
    crop_btn_->setEnabled(false);
    const QString letter = QString::fromStdString(_panel_label(panel_index_));
    // Named for screen readers and for finding them, also while they show only icons.
    load_btn_->setAccessibleName(kLoadText);
    crop_btn_->setAccessibleName(kCropText);
    load_btn_->setToolTip(QStringLiteral("Load an image into panel %1 (or drop an image file on it).").arg(letter));
    crop_btn_->setToolTip(QStringLiteral("Crop the image of panel %1 to a rectangle you draw.").arg(letter));
    for (QPushButton* b : {load_btn_, crop_btn_}) fit_button(b);
    dims_label_ = new ElidingLabel(QString(), row);
    scale_bar_hint_ = new ElidingLabel(QString(), row);
    for (QLabel* l : {dims_label_, scale_bar_hint_}) {
        l->setFont(ui_font(7));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(QStringLiteral("gray")));
        l->setPalette(pal);
    }
    // When the row is short of room the hint gives way first: it only gets what the dims
    // label leaves. The dims label is cut only when even its own text does not fit.
    dims_label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scale_bar_hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row_layout->addSpacing(1);
    row_layout->addWidget(load_btn_);
    row_layout->addSpacing(1 + 1);
    row_layout->addWidget(crop_btn_);
    row_layout->addSpacing(1 + 4);
    row_layout->addWidget(dims_label_, 0);
    row_layout->addSpacing(4);
    row_layout->addWidget(scale_bar_hint_, 1);
    connect(load_btn_, &QPushButton::clicked, this, [this] { _load_image(); });
    connect(crop_btn_, &QPushButton::clicked, this, [this] { _crop(); });

    // 4. The canvas_ inside its 2 px highlight ring in the boundary colour.
    ring_ = new QFrame(this);
    ring_->setAutoFillBackground(true);
    ring_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* ring_layout = new QVBoxLayout(ring_);
    ring_layout->setContentsMargins(2, 2, 2, 2);
    ring_layout->setSpacing(0);
    canvas_ = new PanelCanvas(ring_);
    ring_layout->addWidget(canvas_);
    ring_color_ = kDefaultBoundary;
    background_qcolor_ = kDefaultBackground;
    update_boundary_color(options.boundary_color);
    update_background_color(options.background_color);
    outer->addWidget(ring_, 1);
    // Takes what a ring kept at its cells' shape leaves, so that the ring stays at the top.
    outer->addStretch(0);
    outer->addWidget(row, 0);

    // 5. Canvas events.
    connect(canvas_, &PanelCanvas::resized, this, &PanelWidget::_on_canvas_configure);
    connect(canvas_, &PanelCanvas::right_pressed, this, &PanelWidget::_on_right_click);

    // 6.-8. No preview yet: the hint on the empty canvas, and the letter above it.
    items_ = std::make_unique<PanelScene>(canvas_);
    items_->set_letter_color(color_or(label_color_text(), kDefaultLetter));
    _paint_label_for_flag(_labels_are_visible());
    scale_bar_drag_ = static_cast<ScaleBarDrag*>(canvas_->add_tool(std::make_unique<ScaleBarDrag>(*items_)));
    if (options.mark_tools != nullptr) {
        mark_overlay_ = static_cast<MarkOverlay*>(
            canvas_->add_tool(std::make_unique<MarkOverlay>(*this, options.mark_tools, dialogs_)));
    }

    // 9. Dropped files.
    _register_drops();

    // 10. The keyboard reaches the panel: the canvas takes the focus (Tab, or a click), and
    // the Menu key or Shift+F10 opens the panel's menu.
    canvas_->setFocusPolicy(Qt::StrongFocus);
    connect(canvas_, &PanelCanvas::menu_requested, this, [this] {
        const QPoint centre = canvas_->mapToGlobal(canvas_->rect().center());
        _on_right_click(centre);
    });
    update_canvas_tooltip();
    fit_controls_to_width();
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fit_controls_to_width();
    fit_ring();
}

void PanelWidget::set_canvas_aspect(std::optional<double> height_over_width) {
    if (height_over_width && !(*height_over_width > 0)) height_over_width.reset();
    if (height_over_width == canvas_aspect_) return;
    canvas_aspect_ = height_over_width;
    fit_ring();
}

void PanelWidget::fit_ring() {
    if (!canvas_aspect_) {
        ring_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    // The room the layout gives the ring: the panel less its margins and the button row; the
    // ring itself is 2 px around the canvas. The layout centres a ring smaller than its room.
    constexpr int kRing = 2, kMargin = 2;
    const int w = width() - 2 * kMargin - 2 * kRing;
    const int h = height() - 2 * kMargin - kButtonRowHeight - 2 * kRing;
    if (w <= 0 || h <= 0) return;
    int cw = w;
    int ch = static_cast<int>(std::lround(w * *canvas_aspect_));
    if (ch > h) {
        ch = h;
        cw = std::max(1, static_cast<int>(std::lround(h / *canvas_aspect_)));
    }
    ring_->setMaximumSize(cw + 2 * kRing, std::max(1, ch) + 2 * kRing);
}

bool PanelWidget::compact_buttons() const { return load_btn_->text().isEmpty(); }

void PanelWidget::fit_controls_to_width() {
    // The buttons show their words while both fit side by side with room to spare, and only
    // their icons in a narrow panel; the hint on the empty canvas names them as they are shown.
    const int words = load_btn_->fontMetrics().horizontalAdvance(kLoadText + kCropText) + 4 * kButtonTextPadding + 8;
    const bool compact = width() - 4 < words;
    if (compact != compact_buttons() || items_->hint()->toPlainText().isEmpty()) {
        if (compact) {
            load_btn_->setText(QString());
            load_btn_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
            crop_btn_->setText(QString());
            crop_btn_->setIcon(crop_icon(palette().color(QPalette::ButtonText)));
        } else {
            load_btn_->setIcon(QIcon());
            load_btn_->setText(kLoadText);
            crop_btn_->setIcon(QIcon());
            crop_btn_->setText(kCropText);
        }
        for (QPushButton* b : {load_btn_, crop_btn_}) fit_button(b);
        items_->set_hint_text(compact ? QStringLiteral("Drop an image\nor right-click")
                                      : QStringLiteral("Click\n\"%1\"\nor drop file").arg(kLoadText));
    }
    items_->place_hint();
}

PanelWidget::~PanelWidget() {
    // Its reports reach back into this panel: it goes first.
    delete display_dialog_.data();
}

std::optional<std::pair<int, int>> PanelWidget::preview_size() const {
    if (!items_->has_picture()) return std::nullopt;
    return preview_.size();
}

const PanelContent& PanelWidget::content() const {
    static const PanelContent kEmpty;
    const auto& panels = model_->figure().panels;
    // Between a new grid and its rebuild an old panel may stand beyond the figure's panels.
    if (panel_index_ < 0 || panel_index_ >= static_cast<int>(panels.size())) return kEmpty;
    return panels[static_cast<std::size_t>(panel_index_)];
}

QString PanelWidget::label_color_text() const {
    return QString::fromStdString(model_->figure().settings.label_color.text);
}

QString PanelWidget::scale_bar_color_text() const {
    const FigureSettings& s = model_->figure().settings;
    return QString::fromStdString(s.scale_bar_color ? s.scale_bar_color->text : s.label_color.text);
}

std::optional<std::pair<int, int>> PanelWidget::display_size() const {
    const auto s = content().display_size();
    if (!s) return std::nullopt;
    return std::make_pair(s->width, s->height);
}

std::optional<RgbImage> PanelWidget::get_content_for_export() const { return content().display_region(); }

void PanelWidget::after_idle_refresh() {
    // Every call schedules one redraw; a destroyed panel runs none.
    after_idle(this, [this] { _refresh_display(); });
}

bool PanelWidget::resize_refresh_pending() const { return _resize_after_id->isActive(); }

void PanelWidget::_on_canvas_configure() {
    // The hint follows the canvas at once; it costs nothing.
    items_->place_hint();
    // Restarting the single shot cancels the pending redraw.
    _resize_after_id->start();
}

void PanelWidget::_do_resize_refresh() {
    items_->place_hint();
    _update_label_position();
    _refresh_display();
    if (on_resize_) on_resize_();
}

void PanelWidget::_update_dims_label() {
    const PanelContent& c = content();
    const auto size = c.display_size();
    if (!size) {
        dims_label_->set_text(c.missing() ? QStringLiteral("missing") : QString());
        update_canvas_tooltip();
        return;
    }
    QString text = QStringLiteral("%1 \u00d7 %2 px").arg(size->width).arg(size->height);
    // Data says what the file stores: "16-bit, 2 channels · z 5/9".
    if (c.file_data) text += QStringLiteral(" \u00b7 ") + QString::fromStdString(data_label(*c.file_data, c.display));
    if (c.pixel_size_um) {
        text += QStringLiteral(" \u00b7 ") + QString::fromStdString(pixel_size_text(*c.pixel_size_um));
    }
    dims_label_->set_text(text);
    update_canvas_tooltip();
}

void PanelWidget::update_canvas_tooltip() {
    // What the info line under the canvas says, also when a narrow panel has no room for it.
    const QString letter = QString::fromStdString(_panel_label(panel_index_));
    const QString info = dims_label_->text();
    canvas_->setToolTip(QStringLiteral("Panel %1%2\nDrop an image file here. Right-click (or the Menu "
                                       "key): Load image, Crop, Pixel size\u2026, Swap with.")
                            .arg(letter, info.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + info));
}

void PanelWidget::_show_missing() {
    const PanelContent& c = content();
    if (!c.missing()) {
        items_->hide_missing_note();
        return;
    }
    const QString path = QString::fromStdString(c.path);
    const QFileInfo file(path);
    items_->show_missing_note(file.fileName() + QStringLiteral("\n") +
                              (file.exists() ? QStringLiteral("could not be opened") : QStringLiteral("not found")) +
                              QStringLiteral("\nRight-click: Locate\u2026"));
}

std::optional<RectI> PanelWidget::picture_place() const {
    const auto size = content().display_size();
    if (!size) return std::nullopt;
    const auto [cw, ch] = canvas_size();
    std::pair<int, int> cell{400, 400};
    if (get_export_cell_size) cell = get_export_cell_size();
    // The picture's proportions come from fitting the region into the reference cell exactly
    // as the export fits it into its cell, then into the canvas; the pixels are made in one
    // pass from the region: enlarging a small image to a large cell first and reducing it
    // again would cost much and show nothing more.
    return preview_picture_rect(size->width, size->height, cell.first, cell.second, cw, ch);
}

void PanelWidget::_refresh_display() {
    const PanelContent& c = content();
    const auto size = c.display_size();
    _show_missing();
    if (!size) {
        items_->remove_picture();
        preview_.forget();
        items_->hint()->setVisible(!c.missing());
        _update_dims_label();
        _reapply_label_visibility_after_draw();
        if (_labels_are_visible()) raise_item(items_->letter());
        return;
    }
    items_->hint()->setVisible(false);

    std::pair<int, int> cell{400, 400};
    if (get_export_cell_size) cell = get_export_cell_size();
    const RectI place = *picture_place();
    // A picture taken off the canvas is made again.
    if (!items_->has_picture()) preview_.forget();
    std::optional<QPixmap> pix;
    try {
        pix = preview_.make(c, cell, canvas_size(), place);
    } catch (const std::exception& e) {
        // Out of memory for a preview: keep the panel usable and say why on the trace.
        trace_line(std::string("[DROP] preview failed: ") + e.what());
        return;
    }
    if (pix) items_->show_picture(*pix, place);

    items_->raise_tagged(PanelScene::kTagText);
    items_->raise_tagged(kTagScalebar);
    items_->raise_tagged(kTagScalebarNote);
    _reapply_label_visibility_after_draw();
    if (_labels_are_visible()) raise_item(items_->letter());
}

void PanelWidget::show_content() {
    _refresh_display();
    _update_dims_label();
    crop_btn_->setEnabled(content().has_image());
    follow_display_dialog();
}

void PanelWidget::_set_image_from_path(const QString& path) {
    const QPointer<PanelWidget> self(this);
    const std::string native = native_file_name(path);
    ShownFile shown;
    try {
        shown = load_shown_file(native);
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        if (debug_drop_) trace_line("[DROP] open failed: " + reason);
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") + file_problem_text(path, reason));
        }
        return;
    }
    if (!self) return;
    if (debug_drop_) trace_loaded(panel_index_, native, shown.picture.width(), shown.picture.height());
    model_->load_image(panel_index_, with_shown_file(PanelContent{}, path.toStdString(), std::move(shown)));
}

void PanelWidget::_load_image() {
    if (!dialogs_) return;
    const QPointer<PanelWidget> self(this);
    const auto path = dialogs_->open_file(window(), QStringLiteral("Select image"), image_open_types_);
    if (!self || !path || path->isEmpty()) return;
    _set_image_from_path(*path);
}

QMenu* PanelWidget::_build_context_menu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    menu->addAction(QStringLiteral("Load image"), this, [this] { _load_image(); });
    if (content().missing()) menu->addAction(QStringLiteral("Locate\u2026"), this, [this] { _locate_image(); });
    QAction* crop = menu->addAction(QStringLiteral("Crop"), this, [this] { _crop(); });
    crop->setEnabled(display_size().has_value());
    QAction* pixel_size = menu->addAction(QStringLiteral("Pixel size\u2026"), this, [this] { _ask_pixel_size(); });
    pixel_size->setEnabled(display_size().has_value());
    QAction* adjust = menu->addAction(QStringLiteral("Adjust display\u2026"), this, [this] { _adjust_display(); });
    adjust->setEnabled(content().has_image());
    if (can_split_channels()) {
        // The panels are rebuilt when the grid grows: the split runs once the menu is done.
        QMenu* split = menu->addMenu(QStringLiteral("Split channels into panels"));
        split->addAction(QStringLiteral("In their colours"), this,
                         [this] { after_idle(this, [this] { _split_channels(false); }); });
        split->addAction(QStringLiteral("In grey"), this, [this] { after_idle(this, [this] { _split_channels(true); }); });
    }
    // Swapping with another panel: the two panels trade what they hold.
    QMenu* swap = menu->addMenu(QStringLiteral("Swap with"));
    const int n = static_cast<int>(model_->figure().panels.size());
    for (int other = 0; other < n; ++other) {
        if (other == panel_index_) continue;
        swap->addAction(QString::fromStdString(_panel_label(other)), this,
                        [this, other] { model_->swap_panels(panel_index_, other); });
    }
    swap->setEnabled(n > 1);

    // The panel's picture itself: enlarged without smoothing, its colour bar, and an inset's
    // ties to its source. Each is one step of the figure.
    menu->addSeparator();
    const auto change = [this](auto&& edit) {
        Figure f = model_->figure();
        if (panel_index_ < 0 || static_cast<std::size_t>(panel_index_) >= f.panels.size()) return;
        edit(f.panels[static_cast<std::size_t>(panel_index_)]);
        model_->change_figure(std::move(f));
    };
    QAction* nearest = menu->addAction(QStringLiteral("Enlarge without smoothing"), this,
                                       [change](bool on) { change([on](PanelContent& p) { p.nearest = on; }); });
    nearest->setCheckable(true);
    nearest->setChecked(content().nearest);
    nearest->setEnabled(content().has_image());
    QMenu* bar = menu->addMenu(QStringLiteral("Colour bar"));
    bar->setEnabled(content().has_image());
    const std::optional<ColourBarSetting> now = content().colour_bar;
    const auto bar_choice = [&](const QString& text, std::optional<ColourBarSide> side) {
        QAction* a = bar->addAction(text, this, [change, side] {
            change([side](PanelContent& p) {
                if (!side) {
                    p.colour_bar.reset();
                    return;
                }
                ColourBarSetting s = p.colour_bar.value_or(ColourBarSetting{});
                s.side = *side;
                p.colour_bar = s;
            });
        });
        a->setCheckable(true);
        a->setChecked(side ? now && now->side == *side : !now);
    };
    bar_choice(QStringLiteral("None"), std::nullopt);
    bar_choice(QStringLiteral("At the right edge"), ColourBarSide::right);
    bar_choice(QStringLiteral("Along the bottom"), ColourBarSide::bottom);
    if (content().inset) {
        // Linked with its source, as any panels are linked: a display of its own unlinks it.
        const int source = content().inset->source;
        QAction* own = menu->addAction(QStringLiteral("Display of its own (not its source's)"), this, [this, source](bool on) {
            Figure f = model_->figure();
            f = on ? without_link(std::move(f), panel_index_) : with_link(std::move(f), {source, panel_index_});
            model_->change_figure(std::move(f));
        });
        own->setCheckable(true);
        own->setChecked(!inset_linked(model_->figure(), panel_index_));
        QAction* letter = menu->addAction(QStringLiteral("Letter beside its box"), this, [change](bool on) {
            change([on](PanelContent& p) { p.inset->letter_shown = on; });
        });
        letter->setCheckable(true);
        letter->setChecked(content().inset->letter_shown);
        menu->addAction(QStringLiteral("Make a panel of its own"), this,
                        [change] { change([](PanelContent& p) { p.inset.reset(); }); });
    }
    add_text_actions(menu);
    if (add_grid_actions_) {
        menu->addSeparator();
        add_grid_actions_(menu);
    }
    return menu;
}

void PanelWidget::_ask_pixel_size() {
    if (!dialogs_ || !content().has_image()) return;
    const QPointer<PanelWidget> self(this);
    const std::shared_ptr<const RgbImage> asked_for = content().image;
    const auto choice = ask_pixel_size(*dialogs_, window(), QString::fromStdString(_panel_label(panel_index_)),
                                       content().pixel_size_um);
    // The panel may be gone, or hold another image, once the dialog closes.
    if (!self || !choice || content().image != asked_for) return;
    model_->set_pixel_size(panel_index_, choice->pixel_size_um);
}

void PanelWidget::_on_right_click(const QPoint& global_pos) { _build_context_menu()->popup(global_pos); }

void PanelWidget::update_boundary_color(const QString& color) {
    ring_color_ = color_or(color, ring_color_);
    QPalette pal = ring_->palette();
    pal.setColor(QPalette::Window, selected_ ? kSelectedRing : ring_color_);
    ring_->setPalette(pal);
}

void PanelWidget::set_selected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update_boundary_color(ring_color_.name());
}

void PanelWidget::update_background_color(const QString& color) {
    background_qcolor_ = color_or(color, background_qcolor_);
    canvas_->setBackgroundBrush(background_qcolor_);
}

bool PanelWidget::_labels_are_visible() const {
    if (!label_visible_provider_) return true;
    try {
        return label_visible_provider_();
    } catch (const std::exception&) {
        return false;
    }
}

void PanelWidget::update_labels_visible() { _paint_label_for_flag(_labels_are_visible()); }

void PanelWidget::_reapply_label_visibility_after_draw() { update_labels_visible(); }

void PanelWidget::_paint_label_for_flag(bool vis) {
    if (vis) {
        // In the figure's style ("(b)") once the plan has it.
        const std::string letter = planned_letter_ ? planned_letter_->letter.text : _panel_label(panel_index_);
        items_->show_letter(QString::fromStdString(letter), color_or(label_color_text(), kDefaultLetter));
    } else {
        items_->hide_letter();
    }
    // The planned letter's place follows the picture's box as it is now.
    if (planned_letter_) _update_label_position();
}

void PanelWidget::update_label_color(const QString& color) {
    // The scale bar and its label are drawn in the letters' colour too, unless they have their own.
    items_->set_scale_bar_color(color_or(scale_bar_color_text(), color_or(color, QColor(0, 0, 0))));
    if (_labels_are_visible()) {
        items_->set_letter_color(color_or(color, kDefaultLetter));
    } else {
        _paint_label_for_flag(false);
    }
}

void PanelWidget::update_label_corner(const QString& corner) {
    label_corner_ = corner;
    _update_label_position();
}

void PanelWidget::_update_label_position() {
    const auto [cw, ch] = canvas_size();
    if (planned_letter_) {
        // Where the file has it: beside the picture, at the file's size scaled to the canvas, in
        // its family and weight.
        items_->set_letter_font(canvas_font ? std::optional<QFont>(canvas_font(planned_letter_->face, 12))
                                            : std::nullopt);
        items_->place_letter_at(letter_on_canvas(planned_letter_->letter, planned_letter_->font_size,
                                                 planned_letter_->box, preview_box()));
        return;
    }
    items_->place_letter(_corner_label_geometry(label_corner_.toStdString(), cw, ch, 8));
}

void PanelWidget::set_planned_letter(std::optional<PlannedLetter> planned) {
    if (planned == planned_letter_) return;
    planned_letter_ = std::move(planned);
    // Its text may be another style's; the place follows.
    _paint_label_for_flag(_labels_are_visible());
    _update_label_position();
}

}  // namespace velkaro
