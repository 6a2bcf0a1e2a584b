#include "velkaro/app/toolbar/color_swatch.h"

#include <QKeyEvent>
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
    if (hasFocus()) {
        // The focus frame: the ring in the highlight colour, doubled inwards, so that it shows
        // against any fill.
        p.fillRect(rect(), palette().color(QPalette::Highlight));
        p.fillRect(rect().adjusted(1, 1, -1, -1), Qt::white);
        p.fillRect(rect().adjusted(2, 2, -2, -2), fill_);
        return;
    }
    p.fillRect(rect(), QColor(0x99, 0x99, 0x99));
    p.fillRect(rect().adjusted(1, 1, -1, -1), fill_);
}

void ColorSwatch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!event->isAutoRepeat()) {
                event->accept();
                Q_EMIT clicked();
            }
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void ColorSwatch::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ColorSwatch::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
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
