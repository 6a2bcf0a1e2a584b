// A small square that shows a colour and opens a chooser when clicked (or, once the toolbar
// makes it focusable, when Space or Return is pressed on it).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace velkaro {

// The toolkit colour of a colour string. Strings Qt cannot show (such as "#abcd", which may
// come from a hand-edited layout) give the fallback.
QColor color_or(const QString& color, const QColor& fallback);

class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    ColorSwatch(QWidget* parent, const QString& color, int size);

    // Recolours the fill; a colour Qt cannot show keeps the previous fill.
    void set_color(const QString& color);
    QColor fill() const { return fill_; }

Q_SIGNALS:
    // Left mouse button pressed on the swatch, or Space or Return while it has the focus.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor fill_;
};

// The swatch: size x size of fill plus a 1 px ring in #999.
ColorSwatch* _make_color_swatch(QWidget* parent, const QString& color, int size = 18);

}  // namespace velkaro
