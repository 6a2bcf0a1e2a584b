#include "velkaro/app/dialogs/crop_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "velkaro/app/common/qt_image.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

constexpr int RING = 1;  // width of the grey ring around the canvas

int clamp_to(int v, int limit) { return std::max(0, std::min(v, limit)); }

double clamp_to(double v, double limit) { return std::max(0.0, std::min(v, limit)); }

}  // namespace

CropDisplayGeometry crop_display_geometry(int image_w, int image_h) {
    if (image_w > CROP_DISPLAY_LIMIT || image_h > CROP_DISPLAY_LIMIT) {
        const double r = std::min(static_cast<double>(CROP_DISPLAY_LIMIT) / image_w,
                                  static_cast<double>(CROP_DISPLAY_LIMIT) / image_h);
        const int w = std::max(1, static_cast<int>(image_w * r));
        const int h = std::max(1, static_cast<int>(image_h * r));
        return {w, h, r};
    }
    return {std::max(1, image_w), std::max(1, image_h), 1.0};
}

CropRect _display_to_image_rect(int x1, int y1, int x2, int y2, int display_w, int display_h,
                                int image_w, int image_h, double scale) {
    // Into the display.
    x1 = clamp_to(x1, display_w);
    x2 = clamp_to(x2, display_w);
    y1 = clamp_to(y1, display_h);
    y2 = clamp_to(y2, display_h);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // At least one display pixel; may reach one past the edge.
    if (x2 <= x1) x2 = x1 + 1;
    if (y2 <= y1) y2 = y1 + 1;
    // To image pixels, truncated; clamped in double so no conversion can overflow.
    const auto to_image = [scale](int v, int limit) {
        return static_cast<int>(clamp_to(std::trunc(v / scale), static_cast<double>(limit)));
    };
    int ix1 = to_image(x1, image_w);
    int ix2 = to_image(x2, image_w);
    int iy1 = to_image(y1, image_h);
    int iy2 = to_image(y2, image_h);
    // At least one image pixel; may start at the image's edge.
    if (ix2 <= ix1) ix2 = ix1 + 1;
    if (iy2 <= iy1) iy2 = iy1 + 1;
    return {ix1, iy1, ix2 - ix1, iy2 - iy1};
}

CropRect locked_crop(CropRect asked, std::optional<CropRatio> ratio, int image_w, int image_h, CropSide keep) {
    image_w = std::max(1, image_w);
    image_h = std::max(1, image_h);
    CropRect r = asked;
    r.x = std::clamp(r.x, 0, image_w - 1);
    r.y = std::clamp(r.y, 0, image_h - 1);
    const int max_w = image_w - r.x;
    const int max_h = image_h - r.y;
    r.width = std::clamp(r.width, 1, max_w);
    r.height = std::clamp(r.height, 1, max_h);
    if (!ratio || ratio->first < 1 || ratio->second < 1) return r;
    const long long rw = ratio->first, rh = ratio->second;
    if (rw <= kSnappedRatioTerm && rh <= kSnappedRatioTerm) {
        // Whole multiples of the ratio: the side kept, rounded to one, and what fits.
        const long long asked_k =
            keep == CropSide::Width ? (r.width + rw / 2) / rw : (r.height + rh / 2) / rh;
        const long long k = std::min({std::max(1LL, asked_k), max_w / rw, max_h / rh});
        if (k >= 1) return {r.x, r.y, static_cast<int>(k * rw), static_cast<int>(k * rh)};
    }
    const auto follow = [](long long side, long long to, long long from) {
        return std::max(1LL, (2 * side * to + from) / (2 * from));
    };
    long long w = r.width, h = r.height;
    if (keep == CropSide::Width) {
        h = follow(w, rh, rw);
        if (h > max_h) {
            h = max_h;
            w = std::min<long long>(max_w, follow(h, rw, rh));
        }
    } else {
        w = follow(h, rw, rh);
        if (w > max_w) {
            w = max_w;
            h = std::min<long long>(max_h, follow(w, rh, rw));
        }
    }
    return {r.x, r.y, static_cast<int>(w), static_cast<int>(h)};
}

std::array<int, 4> crop_rect_to_display(const CropRect& crop, double scale) {
    // In double, so a huge hand-made rectangle cannot overflow.
    const auto d = [scale](double v) {
        return static_cast<int>(std::clamp(std::trunc(v * scale), -1e9, 1e9));
    };
    return {d(crop.x), d(crop.y), d(static_cast<double>(crop.x) + crop.width),
            d(static_cast<double>(crop.y) + crop.height)};
}

// The drawing area: the reduced image at (0, 0), the selection as a red dashed outline, a 1 px
// grey ring outside. Positions handed to the dialog are in canvas pixels (ring excluded).
class CropCanvas : public QWidget {
public:
    CropCanvas(CropDialog* dialog, QPixmap pixmap)
        : QWidget(dialog), dialog_(dialog), pixmap_(std::move(pixmap)) {
        setFixedSize(pixmap_.width() + 2 * RING, pixmap_.height() + 2 * RING);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(QColor("#666"), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
        p.translate(RING, RING);
        p.setClipRect(QRect(0, 0, pixmap_.width(), pixmap_.height()));
        p.drawPixmap(0, 0, pixmap_);
        QPen red(QColor("red"), 2);
        red.setCapStyle(Qt::FlatCap);
        red.setDashPattern({2, 2});  // in pen widths: 4 px drawn, 4 px blank
        p.setPen(red);
        const auto& r = dialog_->rect_display();
        p.drawRect(QRectF(r[0], r[1], r[2] - r[0], r[3] - r[1]));
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QPoint c = to_canvas(e);
        dialog_->_on_press(c.x(), c.y());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPoint c = to_canvas(e);
        dialog_->_on_drag(c.x(), c.y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QPoint c = to_canvas(e);
        dialog_->_on_release(c.x(), c.y());
    }

private:
    static QPoint to_canvas(const QMouseEvent* e) {
        return QPoint(static_cast<int>(std::floor(e->position().x())) - RING,
                      static_cast<int>(std::floor(e->position().y())) - RING);
    }

    CropDialog* dialog_;
    QPixmap pixmap_;
};

CropDialog::CropDialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                       std::optional<CropRect> current_crop, CropOptions options)
    : QDialog(parent), image_(std::move(image)), options_(std::move(options)) {
    if (!image_ || image_->empty()) throw ImageError("The crop dialog needs an image.");
    current_crop_ = current_crop.value_or(CropRect{0, 0, image_->width(), image_->height()});

    setWindowTitle("Crop selection");
    // Only this window takes input while it is open; the parent keeps it above itself.
    setWindowModality(Qt::ApplicationModal);

    display_ = crop_display_geometry(image_->width(), image_->height());
    const RgbImage display_img = resample_lanczos(*image_, display_.width, display_.height);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(0);

    // The drawing area, and beside it the numbers of the selection.
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    canvas_ = new CropCanvas(this, pixmap_of(display_img));
    top->addWidget(canvas_, 0, Qt::AlignTop);
    top->addLayout(build_fields(), 0);
    outer->addLayout(top);
    outer->setAlignment(top, Qt::AlignHCenter);

    rect_display_ = crop_rect_to_display(current_crop_, display_.scale);

    outer->addSpacing(8);
    auto* hint =
        new QLabel("Drag to adjust crop region. Red dashed rectangle is the selected area.", this);
    hint->setFont(QFont("Segoe UI", 9));
    outer->addWidget(hint, 0, Qt::AlignHCenter);

    outer->addSpacing(10);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);  // 4 px on each side of each button
    auto* reset_btn = new QPushButton("Reset (full image)", this);
    auto* cancel_btn = new QPushButton("Cancel", this);
    auto* ok_btn = new QPushButton("OK", this);
    for (QPushButton* b : {reset_btn, cancel_btn, ok_btn}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    outer->addLayout(row);
    outer->setAlignment(row, Qt::AlignHCenter);
    outer->addSpacing(10);
    outer->addStretch(1);

    connect(reset_btn, &QPushButton::clicked, this, [this] { _reset(); });
    connect(cancel_btn, &QPushButton::clicked, this, [this] { _cancel(); });
    connect(ok_btn, &QPushButton::clicked, this, [this] { _ok(); });
    show_selection();
}

QLayout* CropDialog::build_fields() {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    const int shown_w = to_shown(image_->width(), true);
    const int shown_h = to_shown(image_->height(), false);
    const char* names[] = {"X:", "Y:", "W:", "H:"};
    const char* tips[] = {"Left edge of the crop, in the picture's pixels", "Top edge of the crop, in the picture's pixels",
                          "Width of the crop, in the picture's pixels", "Height of the crop, in the picture's pixels"};
    for (int k = 0; k < 4; ++k) {
        auto* field = new QSpinBox(this);
        const bool across = k % 2 == 0;
        const int extent = across ? shown_w : shown_h;
        if (k < 2) {
            field->setRange(0, std::max(0, extent - 1));
        } else {
            field->setRange(1, std::max(1, extent));
        }
        field->setSuffix(QStringLiteral(" px"));
        field->setToolTip(QString::fromUtf8(tips[k]));
        field->setKeyboardTracking(false);
        auto* caption = new QLabel(QString::fromUtf8(names[k]), this);
        caption->setBuddy(field);
        grid->addWidget(caption, k, 0);
        grid->addWidget(field, k, 1);
        fields_[static_cast<std::size_t>(k)] = field;
        connect(field, &QSpinBox::valueChanged, this, [this, k] {
            if (!showing_) fields_typed(k);
        });
    }
    column->addLayout(grid);
    size_label_ = new QLabel(this);
    size_label_->setToolTip(QStringLiteral("The crop's size, in the picture's pixels"));
    column->addWidget(size_label_);

    auto* lock_row = new QHBoxLayout();
    lock_row->setSpacing(4);
    lock_ = new QComboBox(this);
    lock_->setToolTip(QStringLiteral("Keep the crop at a shape while dragging or typing"));
    lock_->addItem(QString::fromUtf8(kLockFree));
    if (options_.cell_ratio) {
        lock_->addItem(QStringLiteral("%1 (%2:%3)")
                           .arg(QString::fromUtf8(kLockCell))
                           .arg(options_.cell_ratio->first)
                           .arg(options_.cell_ratio->second));
    }
    lock_->addItem(QString::fromUtf8(kLockSquare));
    lock_->addItem(QString::fromUtf8(kLockRatio));
    auto* lock_caption = new QLabel(QStringLiteral("Lock:"), this);
    lock_caption->setBuddy(lock_);
    lock_row->addWidget(lock_caption);
    lock_row->addWidget(lock_, 1);
    column->addLayout(lock_row);
    ratio_entry_ = new QLineEdit(this);
    ratio_entry_->setPlaceholderText(QStringLiteral("W:H, such as 5:4"));
    ratio_entry_->setToolTip(QStringLiteral("The ratio the crop keeps with the lock Ratio, width:height"));
    ratio_entry_->setEnabled(false);
    column->addWidget(ratio_entry_);
    connect(lock_, &QComboBox::currentIndexChanged, this, [this] { lock_changed(); });
    connect(ratio_entry_, &QLineEdit::editingFinished, this, [this] { lock_changed(); });

    every_panel_ = new QCheckBox(QStringLiteral("Use this crop for every panel of this file"), this);
    every_panel_->setToolTip(QStringLiteral("Every other panel that shows this file takes the same crop, in one step"));
    every_panel_->setVisible(options_.other_panels_of_file > 0);
    column->addWidget(every_panel_);
    column->addStretch(1);
    return column;
}

int CropDialog::to_shown(int v, bool across) const {
    if (!options_.source_size) return v;
    const double factor = across ? static_cast<double>(options_.source_size->width) / std::max(1, image_->width())
                                 : static_cast<double>(options_.source_size->height) / std::max(1, image_->height());
    return static_cast<int>(std::lround(v * factor));
}

int CropDialog::from_shown(int v, bool across) const {
    if (!options_.source_size) return v;
    const double factor = across ? static_cast<double>(image_->width()) / std::max(1, options_.source_size->width)
                                 : static_cast<double>(image_->height()) / std::max(1, options_.source_size->height);
    return static_cast<int>(std::lround(v * factor));
}

std::optional<CropRatio> CropDialog::lock_ratio() const {
    if (lock_ == nullptr) return std::nullopt;
    const QString choice = lock_->currentText();
    if (choice == QString::fromUtf8(kLockSquare)) return CropRatio{1, 1};
    if (choice.startsWith(QString::fromUtf8(kLockCell)) && options_.cell_ratio) return options_.cell_ratio;
    if (choice == QString::fromUtf8(kLockRatio) && ratio_entry_ != nullptr) {
        const auto shape = parse_cell_shape(ratio_entry_->text().toStdString());
        if (!shape || shape->kind == CellShape::Kind::FirstPicture) return std::nullopt;
        return cell_ratio(*shape, std::nullopt);
    }
    return std::nullopt;
}

CropRect CropDialog::selection() const {
    if (typed_) return *typed_;
    const auto& r = rect_display_;
    const CropRect drawn = _display_to_image_rect(r[0], r[1], r[2], r[3], display_.width, display_.height,
                                                  image_->width(), image_->height(), display_.scale);
    const auto ratio = lock_ratio();
    return ratio ? locked_crop(drawn, ratio, image_->width(), image_->height()) : drawn;
}

bool CropDialog::for_every_panel() const {
    return every_panel_ != nullptr && options_.other_panels_of_file > 0 && every_panel_->isChecked();
}

void CropDialog::show_selection() {
    const CropRect r = selection();
    showing_ = true;
    const int values[] = {to_shown(r.x, true), to_shown(r.y, false), to_shown(r.width, true), to_shown(r.height, false)};
    for (int k = 0; k < 4; ++k) fields_[static_cast<std::size_t>(k)]->setValue(values[k]);
    showing_ = false;
    size_label_->setText(QStringLiteral("Size: %1 \u00d7 %2 px").arg(values[2]).arg(values[3]));
}

void CropDialog::set_typed(const CropRect& r) {
    typed_ = r;
    rect_display_ = crop_rect_to_display(r, display_.scale);
    canvas_->update();
    show_selection();
}

void CropDialog::fields_typed(int which) {
    const CropRect asked{from_shown(fields_[0]->value(), true), from_shown(fields_[1]->value(), false),
                         from_shown(fields_[2]->value(), true), from_shown(fields_[3]->value(), false)};
    set_typed(locked_crop(asked, lock_ratio(), image_->width(), image_->height(),
                          which == 3 ? CropSide::Height : CropSide::Width));
}

void CropDialog::lock_changed() {
    ratio_entry_->setEnabled(lock_->currentText() == QString::fromUtf8(kLockRatio));
    const auto ratio = lock_ratio();
    if (!ratio) {
        show_selection();
        return;
    }
    // From the selection as drawn or typed, without the lock it had.
    CropRect base = typed_.value_or(CropRect{});
    if (!typed_) {
        const auto& r = rect_display_;
        base = _display_to_image_rect(r[0], r[1], r[2], r[3], display_.width, display_.height, image_->width(),
                                      image_->height(), display_.scale);
    }
    set_typed(locked_crop(base, ratio, image_->width(), image_->height()));
}

CropDialog::~CropDialog() = default;

QWidget* CropDialog::canvas() const { return canvas_; }

void CropDialog::_on_press(int x, int y) {
    start_x_ = x;
    start_y_ = y;
}

void CropDialog::_on_drag(int x, int y) {
    if (!start_x_ || !start_y_) return;
    typed_.reset();
    if (const auto ratio = lock_ratio()) {
        // The side dragged further sets the size; the other follows the ratio, away from the
        // press point toward the pointer.
        long long w = std::abs(x - *start_x_), h = std::abs(y - *start_y_);
        if (w * ratio->second >= h * ratio->first) {
            h = (2 * w * ratio->second + ratio->first) / (2 * ratio->first);
        } else {
            w = (2 * h * ratio->first + ratio->second) / (2 * ratio->second);
        }
        x = *start_x_ + static_cast<int>(x < *start_x_ ? -w : w);
        y = *start_y_ + static_cast<int>(y < *start_y_ ? -h : h);
    }
    // A new selection from this drag's own press point; nothing clamped until "OK".
    rect_display_ = {std::min(*start_x_, x), std::min(*start_y_, y), std::max(*start_x_, x),
                     std::max(*start_y_, y)};
    canvas_->update();
    show_selection();
}

void CropDialog::_on_release(int, int) {
    start_x_.reset();
    start_y_.reset();
}

void CropDialog::_reset() {
    typed_.reset();
    rect_display_ = {0, 0, display_.width, display_.height};
    canvas_->update();
    show_selection();
}

void CropDialog::_cancel() {
    result_.reset();
    QDialog::done(QDialog::Rejected);
}

void CropDialog::reject() { _cancel(); }

void CropDialog::_ok() {
    result_ = selection();
    QDialog::done(QDialog::Accepted);
}

void CropDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!placed_) {
        placed_ = true;
        place_beside_parent();
    }
}

void CropDialog::place_beside_parent() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    QWidget* content = parent->window();
    if (auto* main = qobject_cast<QMainWindow*>(content); main && main->centralWidget()) {
        content = main->centralWidget();
    }
    move(content->mapToGlobal(QPoint(0, 0)) + QPoint(50, 50));
}

std::optional<CropRect> run_crop_dialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                                        std::optional<CropRect> current_crop) {
    return run_crop_dialog(parent, std::move(image), current_crop, CropOptions{}, nullptr);
}

std::optional<CropRect> run_crop_dialog(QWidget* parent, std::shared_ptr<const RgbImage> image,
                                        std::optional<CropRect> current_crop, const CropOptions& options,
                                        bool* every_panel) {
    if (every_panel != nullptr) *every_panel = false;
    if (!image || image->empty()) return std::nullopt;
    QPointer<CropDialog> dialog =
        new CropDialog(parent ? parent->window() : nullptr, std::move(image), current_crop, options);
    dialog->exec();
    if (!dialog) return std::nullopt;  // destroyed with its parent during the wait
    std::optional<CropRect> result = dialog->result();
    if (every_panel != nullptr) *every_panel = result && dialog->for_every_panel();
    delete dialog.data();
    return result;
}

}  // namespace velkaro
