// What a panel's canvas shows, as items of its scene: the picture, the panel letter, the hint
// on an empty canvas or the name of a missing picture, and the scale bar with its note. Items
// carry a tag (item data under kTagKey) and are stacked by z-value: each raise puts an item
// above all others. It knows nothing of the figure; the panel tells it what to show.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include <QFont>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/scale_bar_geometry.h"

class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsTextItem;

namespace velkaro {

class PanelCanvas;

class PanelScene {
public:
    // Canvas item tags, kept in the item's data under this key.
    static constexpr int kTagKey = 0;
    static inline const QString kTagImage = QStringLiteral("image");
    static inline const QString kTagScalebar = QStringLiteral("scalebar");
    // "not calibrated" beside a bar whose length is a guess; not part of the bar itself.
    static inline const QString kTagScalebarNote = QStringLiteral("scalebar_note");
    // The panel's texts ("Add text…").
    static inline const QString kTagText = QStringLiteral("text");

    // Adds the hint, the missing picture's note (hidden) and the letter (empty) to the canvas.
    explicit PanelScene(PanelCanvas* canvas);

    QGraphicsScene* scene() const;
    // Canvas size in pixels (0 reported as 200).
    std::pair<int, int> canvas_size() const;
    QList<QGraphicsItem*> items_tagged(const QString& tag) const;
    void delete_tagged(const QString& tag);
    void raise(QGraphicsItem* item);
    void raise_tagged(const QString& tag);

    // The picture: one item, above everything shown before it.
    void show_picture(const QPixmap& pix, const RectI& place);
    void remove_picture();
    bool has_picture() const { return picture_ != nullptr; }
    // How high the picture stands: items just above it stay under the letter and the bar.
    qreal picture_z() const;
    // The pixmap shown now; the only preview image the panel keeps.
    const QPixmap& photo() const { return photo_; }

    // The empty canvas's hint, centred and made smaller when the canvas is too small for it.
    QGraphicsTextItem* hint() const { return hint_; }
    void set_hint_text(const QString& text);
    void place_hint();

    // The name of a picture that cannot be opened, where the hint stands.
    QGraphicsTextItem* missing_note() const { return missing_; }
    void show_missing_note(const QString& text);
    void hide_missing_note();

    // The panel letter, kept at its anchor also when its text changes.
    QGraphicsSimpleTextItem* letter() const { return letter_; }
    void show_letter(const QString& text, const QColor& color);
    // Emptied as well as hidden, so that raising it can never show it.
    void hide_letter();
    void set_letter_color(const QColor& color);
    // At a corner of the canvas, in the canvas's own letter font.
    void place_letter(const LabelPlacement& place);
    // Where the figure has it, mapped onto the canvas: its box's top-left at (x, y), its font at
    // that pixel size.
    void place_letter_at(const LetterOnCanvas& at);
    // The family and weight the letter is drawn in where the figure has it; none: the window's.
    void set_letter_font(const std::optional<QFont>& font);

    // One of the panel's texts as the canvas shows it: its layout origin and size mapped as the
    // letter's are, in its font, colour and outline (0: none), in canvas pixels.
    struct TextOnCanvas {
        QString text;
        LetterOnCanvas at;
        QFont font;
        QColor fill;
        double outline_px = 0;
        QColor outline;
        // The letters' ink as the plan has it, on the canvas: the screen's font, hinted at a
        // small size, is fitted to it so that a text covers what it covers in the export (and
        // keeps clear of the bar it stacks on). Empty: placed by `at` alone.
        QRectF ink;
    };
    // The texts (tagged kTagText), in place of those shown, above the picture; the outline of
    // each is an item of its own under its fill.
    void show_texts(const std::vector<TextOnCanvas>& texts);

    // Said beside a bar whose length is a guess: above it when there is room, else below its
    // label, whole inside the canvas and clear of its ring; smaller on a small canvas, and then
    // on two lines.
    struct ScaleBarNote {
        QString text;
        QString tooltip;
        QString text_on_two_lines;
    };
    // The scale bar (bar and label, tagged kTagScalebar) at g on the picture's box `shown`,
    // raised above everything, with the pointer that says it moves when movable; its note
    // (kTagScalebarNote) under it. Removing removes both.
    void show_scale_bar(const ScaleBarOnCanvas& g, const RectI& shown, const QString& label, const QColor& color,
                        bool movable, const std::optional<ScaleBarNote>& note);
    void remove_scale_bar();
    void set_scale_bar_color(const QColor& color);

private:
    void place_letter_item();

    PanelCanvas* canvas_;
    QGraphicsTextItem* hint_ = nullptr;
    QGraphicsTextItem* missing_ = nullptr;
    QGraphicsSimpleTextItem* letter_ = nullptr;
    QGraphicsPixmapItem* picture_ = nullptr;
    QPixmap photo_;
    qreal top_z_ = 0;
    LabelPlacement letter_place_{12, 12, Anchor::NorthWest};
    // Set while the letter stands where the figure has it rather than at a corner.
    std::optional<LetterOnCanvas> letter_at_;
    std::optional<QFont> letter_font_;
};

}  // namespace velkaro
