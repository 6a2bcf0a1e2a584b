// The figure's words in the panel area: each panel's texts on its canvas where the plan puts
// them, the panel menu's commands that add, change and remove them, and the header bands
// around the grid.
#include <algorithm>
#include <cmath>

#include <QMenu>
#include <QPointer>

#include "velkaro/app/common/canvas_fonts.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/header_bands.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {

namespace {

QColor colour_of(const Rgb& c) { return QColor(c.r, c.g, c.b); }

}  // namespace

// ------------------------------------------------------------------ a panel's texts

void PanelWidget::set_planned_texts(PlannedTexts planned) {
    planned_texts_ = std::move(planned);
    show_planned_texts();
}

void PanelWidget::show_planned_texts() {
    std::vector<PanelScene::TextOnCanvas> shown;
    const RectI onto = preview_box();
    for (const TextPlan& t : planned_texts_.texts) {
        PanelScene::TextOnCanvas c;
        c.text = QString::fromStdString(t.text);
        // Mapped as the letter is: the same origin and size rule.
        c.at = letter_on_canvas(LetterPlan{t.text, t.x, t.y, t.ink}, t.font_size, planned_texts_.box, onto);
        c.font = canvas_font ? canvas_font(t.face, c.at.font_px) : QFont(QStringLiteral("Segoe UI"));
        if (!canvas_font) c.font.setPixelSize(std::max(1, static_cast<int>(std::lround(c.at.font_px))));
        const RectL& box = planned_texts_.box;
        if (box.w > 0 && box.h > 0) {
            // The glyphs' ink: the plan's box less the outline around it.
            const double sx = onto.w / static_cast<double>(box.w);
            const double sy = onto.h / static_cast<double>(box.h);
            const double o = t.outline_width;
            const double w = static_cast<double>(t.ink.w) - 2 * o;
            const double h = static_cast<double>(t.ink.h) - 2 * o;
            if (w > 0 && h > 0) {
                c.ink = QRectF(onto.x + (static_cast<double>(t.ink.x - box.x) + o) * sx,
                               onto.y + (static_cast<double>(t.ink.y - box.y) + o) * sy, w * sx, h * sy);
            }
        }
        c.fill = colour_of(t.fill);
        if (t.outline_width > 0 && t.font_size > 0) {
            // At least a hairline, so that the outline asked for shows on a small canvas.
            c.outline_px = std::max(0.5, t.outline_width * c.at.font_px / t.font_size);
            c.outline = colour_of(t.outline);
        }
        shown.push_back(std::move(c));
    }
    items_->show_texts(shown);
    // The letter and the bar stay above, as after every redraw.
    items_->raise_tagged(kTagScalebar);
    items_->raise_tagged(kTagScalebarNote);
    if (_labels_are_visible()) raise_item(items_->letter());
}

void PanelWidget::add_text_actions(QMenu* menu) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("Add text\u2026"), this, [this] { _add_text(); });
    const std::vector<PanelText>& texts = content().texts;
    QMenu* edit = menu->addMenu(QStringLiteral("Edit text"));
    QMenu* remove = menu->addMenu(QStringLiteral("Remove text"));
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const QString entry = QString::fromStdString(panel_text_entry(texts[k]));
        edit->addAction(entry + QStringLiteral("\u2026"), this, [this, k] { _edit_text(k); });
        remove->addAction(entry, this, [this, k] { _remove_text(k); });
    }
    edit->setEnabled(!texts.empty());
    remove->setEnabled(!texts.empty());
}

void PanelWidget::_add_text() {
    if (!dialogs_) return;
    const QPointer<PanelWidget> self(this);
    const PanelContent panel = content();
    PanelText start;
    // A new text goes where the last one went, so that texts stack where the user puts them.
    if (!panel.texts.empty()) start.place = panel.texts.back().place;
    const auto added = dialogs_->edit_panel_text(
        window(), QStringLiteral("Add text to %1").arg(QString::fromStdString(_panel_label(panel_index_))), start,
        PanelTextContext{[panel](const std::string& t) { return filled_text(t, panel); },
                         model_->figure().settings.label_color.text});
    if (!self || !added) return;
    std::vector<PanelText> texts = content().texts;
    texts.push_back(*added);
    model_->set_panel_texts(panel_index_, std::move(texts));
}

void PanelWidget::_edit_text(std::size_t k) {
    if (!dialogs_ || k >= content().texts.size()) return;
    const QPointer<PanelWidget> self(this);
    const PanelContent panel = content();
    const auto edited = dialogs_->edit_panel_text(
        window(), QStringLiteral("Edit text on %1").arg(QString::fromStdString(_panel_label(panel_index_))), panel.texts[k],
        PanelTextContext{[panel](const std::string& t) { return filled_text(t, panel); },
                         model_->figure().settings.label_color.text});
    // The panel may hold other texts once the dialog closes (an undo behind it).
    if (!self || !edited || content().texts != panel.texts) return;
    std::vector<PanelText> texts = panel.texts;
    texts[k] = *edited;
    model_->set_panel_texts(panel_index_, std::move(texts));
}

void PanelWidget::_remove_text(std::size_t k) {
    std::vector<PanelText> texts = content().texts;
    if (k >= texts.size()) return;
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(k));
    model_->set_panel_texts(panel_index_, std::move(texts));
}

// ------------------------------------------------------------------ the grid's words

void PanelGrid::show_words(const std::optional<FigurePlan>& plan) {
    const FigureSettings& s = model_->figure().settings;
    const auto font = [this](const FontFace& face, double px) { return fonts_->font(face, px); };
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        PanelWidget::PlannedTexts texts;
        if (plan && i < plan->panels.size()) {
            texts.box = plan->panels[i].box;
            for (const TextPlan& t : plan->panel_texts)
                if (t.panel == static_cast<int>(i)) texts.texts.push_back(t);
        }
        panels_[i]->canvas_font = font;
        panels_[i]->set_planned_texts(std::move(texts));
    }
    if (!header_view_) return;
    const BandShares shares = plan ? band_shares(*plan) : BandShares{};
    if (plan && (!plan->headers.empty() || !plan->header_rules.empty())) {
        std::vector<QPointer<QWidget>> canvases;
        for (PanelWidget* p : panels_) canvases.emplace_back(p->canvas());
        header_view_->show_headers(*plan, std::move(canvases), fonts_->family({s.font, s.header_bold}), s.header_bold);
    } else {
        header_view_->clear_headers();
    }
    // The bands take their room beside the canvases.
    if (shares != band_shares_) {
        band_shares_ = shares;
        _fit_square_panels();
    }
}

QSize PanelGrid::header_room(int W, int H, int cols, int rows, const CellLook& look) const {
    if (band_shares_.top <= 0 && band_shares_.left <= 0) return {0, 0};
    const auto fit = fit_grid_geometry(W, H, cols, rows, look);
    if (!fit) return {0, 0};
    // The canvas width the full area would give: the bands are as large as their share of a
    // cell's width, so they fit beside the smaller canvases that the rest of the area gives.
    const double side = std::max(1, fit->side_w);
    return {static_cast<int>(std::ceil(side * band_shares_.left)), static_cast<int>(std::ceil(side * band_shares_.top))};
}

}  // namespace velkaro
