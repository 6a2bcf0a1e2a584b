#include "velkaro/app/color_swatch.h"

#include <QMouseEvent>
#include <QPainter>

namespace velkaro {

QColor color_or(const QString& color, const QColor& fallback) {
    const QColor c(color.trimmed());
    return c.isValid() ? c : fallback;
}

ColorSwatch::ColorSwatch(QWidget* parent, const QString& color, int size)
    : QWidget(parent), fill_(color_or(color, Qt::black)) {
    // The ring lies outside the fill, as a highlight ring does.
    setFixedSize(size + 2, size + 2);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::set_color(const QString& color) {
    fill_ = color_or(color, fill_);
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x99, 0x99, 0x99));
    p.fillRect(rect().adjusted(1, 1, -1, -1), fill_);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

ColorSwatch* _make_color_swatch(QWidget* parent, const QString& color, int size) {
    return new ColorSwatch(parent, color, size);
}

}  // namespace velkaro
