/*
 * Keeps the inner widget at least as large as its size hint, so a narrower box cuts it off; a
 * resize or a layout request from the inner widget places it again.
 */
#include "velkaro/app/clip_box.h"

#include <algorithm>

#include <QEvent>

namespace velkaro {

ClipBox::ClipBox(QWidget* parent, QWidget* inner) : QWidget(parent), inner_(inner) {
    inner_->setParent(this);
    inner_->installEventFilter(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    place();
}

QSize ClipBox::sizeHint() const { return inner_->sizeHint(); }

QSize ClipBox::minimumSizeHint() const { return {0, inner_->sizeHint().height()}; }

void ClipBox::resizeEvent(QResizeEvent*) { place(); }

bool ClipBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inner_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return false;
}

void ClipBox::place() {
    const QSize hint = inner_->sizeHint();
    // Box 200 px wide, hint 300: the inner widget gets 300 and its right 100 px are clipped.
    inner_->setGeometry(0, 0, std::max(width(), hint.width()), std::max(height(), hint.height()));
}

}  // namespace velkaro
