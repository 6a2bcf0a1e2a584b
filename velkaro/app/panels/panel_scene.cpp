#include "velkaro/app/panels/panel_scene.h"

#include <algorithm>
#include <cmath>

#include <QAbstractGraphicsShapeItem>
#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QPen>
#include <QTextDocument>
#include <QTextOption>

#include "velkaro/app/common/fonts.h"
#include "velkaro/app/panels/panel_canvas.h"

namespace velkaro {
namespace {

// The empty canvas's hint is shrunk to fit a small canvas, down to this scale.
constexpr qreal kSmallestHintScale = 0.7;
constexpr int kMinLabelPixels = 6;

// The scale bar's label at its size in the figure, scaled like the picture; never so small
// that it cannot be read at all.
QFont scale_bar_font(double pixel_size) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(std::max(kMinLabelPixels, static_cast<int>(std::lround(pixel_size))));
    return f;
}

}  // namespace

PanelScene::PanelScene(PanelCanvas* canvas) : canvas_(canvas) {
    // The hint, centred on the middle of the canvas.
    hint_ = new QGraphicsTextItem();
    hint_->setFont(ui_font(10));
    hint_->setDefaultTextColor(QColor(0x66, 0x66, 0x66));
    QTextOption centred = hint_->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    hint_->document()->setDefaultTextOption(centred);
    hint_->setZValue(top_z_);
    scene()->addItem(hint_);

    // The missing picture's file name, where the hint stands, hidden until needed.
    missing_ = new QGraphicsTextItem();
    missing_->setFont(ui_font(9));
    missing_->setDefaultTextColor(QColor(0x99, 0x99, 0x99));
    missing_->document()->setDefaultTextOption(centred);
    missing_->setVisible(false);
    missing_->setZValue(top_z_);
    scene()->addItem(missing_);

    // The letter, above the hint.
    letter_ = new QGraphicsSimpleTextItem();
    letter_->setFont(ui_font(12, true));
    letter_->setZValue(++top_z_);
    scene()->addItem(letter_);
}

QGraphicsScene* PanelScene::scene() const { return canvas_->scene_(); }

std::pair<int, int> PanelScene::canvas_size() const {
    const QSize vs = canvas_->viewport()->size();
    return {vs.width() > 0 ? vs.width() : 200, vs.height() > 0 ? vs.height() : 200};
}

QList<QGraphicsItem*> PanelScene::items_tagged(const QString& tag) const {
    QList<QGraphicsItem*> out;
    for (QGraphicsItem* it : scene()->items(Qt::AscendingOrder)) {
        if (it->data(kTagKey).toString() == tag) out.push_back(it);
    }
    return out;
}

void PanelScene::delete_tagged(const QString& tag) {
    for (QGraphicsItem* it : items_tagged(tag)) {
        if (it == picture_) picture_ = nullptr;
        scene()->removeItem(it);
        delete it;
    }
}

void PanelScene::raise(QGraphicsItem* item) {
    if (item != nullptr) item->setZValue(++top_z_);
}

void PanelScene::raise_tagged(const QString& tag) {
    for (QGraphicsItem* it : items_tagged(tag)) raise(it);
}

void PanelScene::show_picture(const QPixmap& pix, const RectI& place) {
    delete_tagged(kTagImage);
    picture_ = new QGraphicsPixmapItem(pix);
    picture_->setData(kTagKey, kTagImage);
    picture_->setPos(place.x, place.y);
    picture_->setZValue(++top_z_);
    scene()->addItem(picture_);
    photo_ = pix;
}

qreal PanelScene::picture_z() const { return picture_ != nullptr ? picture_->zValue() : 0; }

void PanelScene::remove_picture() {
    delete_tagged(kTagImage);
    photo_ = QPixmap();
}

void PanelScene::set_hint_text(const QString& text) {
    hint_->setPlainText(text);
    hint_->setTextWidth(-1);
    hint_->setTextWidth(hint_->document()->idealWidth());
}

void PanelScene::place_hint() {
    const auto [cw, ch] = canvas_size();
    const QRectF br = hint_->boundingRect();
    if (br.isEmpty()) return;
    const qreal scale = std::min({1.0, (cw - 4) / br.width(), (ch - 4) / br.height()});
    // Too small to read: the canvas's tooltip says the same.
    hint_->setOpacity(scale < kSmallestHintScale ? 0.0 : 1.0);
    hint_->setScale(std::max(0.1, scale));
    hint_->setPos((cw - br.width() * hint_->scale()) / 2.0, (ch - br.height() * hint_->scale()) / 2.0);
}

void PanelScene::show_missing_note(const QString& text) {
    missing_->setPlainText(text);
    const auto [cw, ch] = canvas_size();
    missing_->setTextWidth(std::max(40, cw - 16));
    const QRectF br = missing_->boundingRect();
    missing_->setPos((cw - br.width()) / 2.0, (ch - br.height()) / 2.0);
    missing_->setVisible(true);
}

void PanelScene::hide_missing_note() { missing_->setVisible(false); }

void PanelScene::show_letter(const QString& text, const QColor& color) {
    letter_->setBrush(color);
    letter_->setText(text);
    letter_->setVisible(true);
    place_letter_item();
}

void PanelScene::hide_letter() {
    letter_->setVisible(false);
    letter_->setText(QString());
    place_letter_item();
}

void PanelScene::set_letter_color(const QColor& color) { letter_->setBrush(color); }

void PanelScene::place_letter(const LabelPlacement& place) {
    letter_place_ = place;
    if (letter_at_) {
        letter_at_.reset();
        letter_->setFont(ui_font(12, true));
    }
    place_letter_item();
}

void PanelScene::place_letter_at(const LetterOnCanvas& at) {
    letter_at_ = at;
    place_letter_item();
}

void PanelScene::set_letter_font(const std::optional<QFont>& font) {
    if (font == letter_font_) return;
    letter_font_ = font;
    place_letter_item();
}

void PanelScene::show_texts(const std::vector<TextOnCanvas>& texts) {
    delete_tagged(kTagText);
    for (const TextOnCanvas& t : texts) {
        auto* fill = new QGraphicsSimpleTextItem(t.text);
        fill->setFont(t.font);
        fill->setBrush(t.fill);
        fill->setPen(Qt::NoPen);
        // As the letter: the item's box starts at the top of its line, the figure's origin.
        const QRectF br = fill->boundingRect();
        QPointF at(t.at.x - br.left(), t.at.y - br.top());
        double k = 1;
        const QFontMetricsF metrics(t.font);
        // The screen's ink in the item's own pixels (its line starts at the ascent's top).
        const QRectF tight = metrics.tightBoundingRect(t.text).translated(0, metrics.ascent());
        if (!t.ink.isEmpty() && tight.width() > 0 && tight.height() > 0) {
            k = t.ink.width() / tight.width();
            at = t.ink.center() - k * tight.center();
            fill->setScale(k);
        }
        fill->setPos(at);
        fill->setData(kTagKey, kTagText);
        if (t.outline_px > 0) {
            auto* outline = new QGraphicsSimpleTextItem(t.text);
            outline->setFont(t.font);
            outline->setBrush(t.outline);
            QPen pen(t.outline, 2 * t.outline_px / k);
            pen.setJoinStyle(Qt::RoundJoin);
            outline->setPen(pen);
            outline->setScale(k);
            outline->setPos(at);
            outline->setData(kTagKey, kTagText);
            scene()->addItem(outline);
            raise(outline);
        }
        scene()->addItem(fill);
        raise(fill);
    }
}

void PanelScene::place_letter_item() {
    if (letter_at_) {
        QFont font = letter_font_.value_or(ui_font(12, false));
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(letter_at_->font_px))));
        if (letter_->font() != font) letter_->setFont(font);
        const QRectF br = letter_->boundingRect();
        letter_->setPos(letter_at_->x - br.left(), letter_at_->y - br.top());
        return;
    }
    // The anchor is a corner of the text's bounding box, also after the text changes.
    const QRectF br = letter_->boundingRect();
    qreal x = letter_place_.x - br.left();
    qreal y = letter_place_.y - br.top();
    if (is_east(letter_place_.anchor)) x -= br.width();
    if (is_south(letter_place_.anchor)) y -= br.height();
    letter_->setPos(x, y);
}

void PanelScene::show_scale_bar(const ScaleBarOnCanvas& g, const RectI& shown, const QString& label,
                                const QColor& color, bool movable, const std::optional<ScaleBarNote>& note) {
    auto* bar = new QGraphicsRectItem(0, 0, g.bar.w, g.bar.h);
    bar->setPos(g.bar.x, g.bar.y);
    bar->setBrush(color);
    bar->setPen(Qt::NoPen);
    bar->setData(kTagKey, kTagScalebar);
    scene()->addItem(bar);

    auto* text = new QGraphicsSimpleTextItem(label);
    text->setFont(scale_bar_font(g.font_px));
    text->setBrush(color);
    text->setPen(Qt::NoPen);
    // The item's box starts at the top of its line, as the figure's layout origin does.
    text->setPos(g.text_x, g.text_y);
    text->setData(kTagKey, kTagScalebar);
    scene()->addItem(text);

    if (note) {
        // Said on the picture too, beside the bar, so that nobody takes the bar for measured.
        auto* item = new QGraphicsSimpleTextItem(note->text);
        QFont f(QStringLiteral("Segoe UI"));
        f.setPixelSize(11);
        f.setBold(true);
        item->setFont(f);
        item->setBrush(QColor(0xb3, 0x59, 0x00));
        item->setPen(QPen(QColor(255, 255, 255), 0.6));
        item->setToolTip(note->tooltip);
        const auto [cw, ch] = canvas_size();
        // Whole inside the panel, clear of its ring: smaller on a small panel, then on two lines.
        constexpr int kNoteMargin = 4;
        const qreal room = std::max(1, cw - 2 * kNoteMargin);
        for (int px = 10; px >= 7 && item->boundingRect().width() > room; --px) {
            f.setPixelSize(px);
            item->setFont(f);
        }
        if (item->boundingRect().width() > room) item->setText(note->text_on_two_lines);
        const QRectF nb = item->boundingRect();
        // Above the bar when there is room, else below its label.
        qreal ny = g.bar.y - nb.height() - 2;
        if (ny < shown.y) ny = std::max(g.bar.y + g.bar.h, g.label ? g.label->y + g.label->h : 0) + 2;
        const qreal nx =
            std::clamp<qreal>(g.bar.x, kNoteMargin, std::max<qreal>(kNoteMargin, cw - kNoteMargin - nb.width()));
        item->setPos(nx,
                     std::clamp<qreal>(ny, kNoteMargin, std::max<qreal>(kNoteMargin, ch - kNoteMargin - nb.height())));
        item->setData(kTagKey, kTagScalebarNote);
        scene()->addItem(item);
        raise(item);
    }

    raise(bar);
    raise(text);
    if (movable) {
        // The pointer tells that the bar can be moved.
        bar->setCursor(Qt::SizeAllCursor);
        text->setCursor(Qt::SizeAllCursor);
    }
}

void PanelScene::remove_scale_bar() {
    delete_tagged(kTagScalebar);
    delete_tagged(kTagScalebarNote);
}

void PanelScene::set_scale_bar_color(const QColor& color) {
    for (QGraphicsItem* it : items_tagged(kTagScalebar)) {
        if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(it)) shape->setBrush(color);
    }
}

}  // namespace velkaro
