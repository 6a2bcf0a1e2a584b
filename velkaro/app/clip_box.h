// Holds one widget at its natural width and clips it at the right edge when there is less
// room, instead of squeezing every control inside it.
#pragma once

#include <QWidget>

namespace velkaro {

class ClipBox : public QWidget {
public:
    ClipBox(QWidget* parent, QWidget* inner);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* inner_;
};

}  // namespace velkaro
