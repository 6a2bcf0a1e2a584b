#include "velkaro/app/dialogs/crop_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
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
                       std::optional<CropRect> current_crop)
    : QDialog(parent), image_(std::move(image)) {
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

    canvas_ = new CropCanvas(this, pixmap_of(display_img));
    outer->addWidget(canvas_, 0, Qt::AlignHCenter);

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
}

CropDialog::~CropDialog() = default;

QWidget* CropDialog::canvas() const { return canvas_; }

void CropDialog::_on_press(int x, int y) {
    start_x_ = x;
    start_y_ = y;
}

void CropDialog::_on_drag(int x, int y) {
    if (!start_x_ || !start_y_) return;
    // A new selection from this drag's own press point; nothing clamped until "OK".
    rect_display_ = {std::min(*start_x_, x), std::min(*start_y_, y), std::max(*start_x_, x),
                     std::max(*start_y_, y)};
    canvas_->update();
}

void CropDialog::_on_release(int, int) {
    start_x_.reset();
    start_y_.reset();
}

void CropDialog::_reset() {
    rect_display_ = {0, 0, display_.width, display_.height};
    canvas_->update();
}

void CropDialog::_cancel() {
    result_.reset();
    QDialog::done(QDialog::Rejected);
}

void CropDialog::reject() { _cancel(); }

void CropDialog::_ok() {
    const auto& r = rect_display_;
    result_ = _display_to_image_rect(r[0], r[1], r[2], r[3], display_.width, display_.height,
                                     image_->width(), image_->height(), display_.scale);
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
    if (!image || image->empty()) return std::nullopt;
    QPointer<CropDialog> dialog =
        new CropDialog(parent ? parent->window() : nullptr, std::move(image), current_crop);
    dialog->exec();
    if (!dialog) return std::nullopt;  // destroyed with its parent during the wait
    std::optional<CropRect> result = dialog->result();
    delete dialog.data();
    return result;
}

}  // namespace velkaro
