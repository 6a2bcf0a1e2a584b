#include "velkaro/app/panels/header_bands.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace velkaro {

namespace {

// Headers too small to read on a small canvas are drawn at this size at least.
constexpr double kMinHeaderPx = 6;

double scale_of(const AxisSegment& s) {
    const double w = s.figure_hi - s.figure_lo;
    return w > 0 ? (s.screen_hi - s.screen_lo) / w : 1.0;
}

}  // namespace

double map_axis(const std::vector<AxisSegment>& segments, double v) {
    if (segments.empty()) return v;
    // Where two cells meet, the point between their canvases: a header centred over both stands
    // in the middle of the space between them (the plan's whole pixels put it within one).
    for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
        const AxisSegment& a = segments[k];
        const AxisSegment& b = segments[k + 1];
        if (a.figure_hi == b.figure_lo && std::abs(v - a.figure_hi) <= 1.0) {
            return (a.screen_hi + b.screen_lo) / 2.0 + (v - a.figure_hi) * scale_of(a);
        }
    }
    const AxisSegment* within = nullptr;
    for (const AxisSegment& s : segments) {
        if (v < s.figure_lo || v > s.figure_hi) continue;
        if (!within || s.figure_hi - s.figure_lo < within->figure_hi - within->figure_lo) within = &s;
    }
    if (within) return within->screen_lo + (v - within->figure_lo) * scale_of(*within);
    const AxisSegment* before = nullptr;
    const AxisSegment* after = nullptr;
    for (const AxisSegment& s : segments) {
        if (s.figure_hi <= v && (!before || s.figure_hi > before->figure_hi)) before = &s;
        if (s.figure_lo >= v && (!after || s.figure_lo < after->figure_lo)) after = &s;
    }
    if (before && after) {
        const double t = (v - before->figure_hi) / (after->figure_lo - before->figure_hi);
        return before->screen_hi + t * (after->screen_lo - before->screen_hi);
    }
    if (before) return before->screen_hi + (v - before->figure_hi) * scale_of(*before);
    return after->screen_lo - (after->figure_lo - v) * scale_of(*after);
}

std::vector<AxisSegment> axis_segments(const FigurePlan& plan, const std::vector<RectI>& canvases, bool across) {
    std::vector<AxisSegment> out;
    for (std::size_t i = 0; i < plan.panels.size() && i < canvases.size(); ++i) {
        const RectL& cell = plan.panels[i].cell;
        const RectI& c = canvases[i];
        const AxisSegment s = across ? AxisSegment{static_cast<double>(cell.x), static_cast<double>(cell.x + cell.w),
                                                   static_cast<double>(c.x), static_cast<double>(c.x + c.w)}
                                     : AxisSegment{static_cast<double>(cell.y), static_cast<double>(cell.y + cell.h),
                                                   static_cast<double>(c.y), static_cast<double>(c.y + c.h)};
        const bool known = std::any_of(out.begin(), out.end(), [&](const AxisSegment& o) {
            return o.figure_lo == s.figure_lo && o.figure_hi == s.figure_hi;
        });
        if (!known) out.push_back(s);
    }
    std::sort(out.begin(), out.end(), [](const AxisSegment& a, const AxisSegment& b) {
        return a.figure_lo < b.figure_lo || (a.figure_lo == b.figure_lo && a.figure_hi < b.figure_hi);
    });
    return out;
}

BandsOnScreen bands_on_screen(const FigurePlan& plan, const std::vector<RectI>& canvases) {
    BandsOnScreen out;
    const std::vector<AxisSegment> xs = axis_segments(plan, canvases, true);
    const std::vector<AxisSegment> ys = axis_segments(plan, canvases, false);
    if (xs.empty() || ys.empty()) return out;
    const double scale = scale_of(xs.front());
    for (const TextPlan& t : plan.headers) {
        HeaderOnScreen h;
        h.text = t.text;
        h.centre_x = map_axis(xs, static_cast<double>(t.ink.x) + static_cast<double>(t.ink.w) / 2.0);
        h.centre_y = map_axis(ys, static_cast<double>(t.ink.y) + static_cast<double>(t.ink.h) / 2.0);
        const double natural = t.font_size * scale;
        h.font_px = std::max(kMinHeaderPx, natural);
        const double along = static_cast<double>(t.turned ? t.ink.h : t.ink.w);
        h.length = natural > 0 ? along * scale * h.font_px / natural : 0;
        h.turned = t.turned;
        h.column = t.role == TextPlan::Role::column_header;
        out.headers.push_back(std::move(h));
    }
    for (const RulePlan& r : plan.header_rules) {
        const double x0 = map_axis(xs, static_cast<double>(r.pixels.x));
        const double x1 = map_axis(xs, static_cast<double>(r.pixels.x + r.pixels.w));
        const double y0 = map_axis(ys, static_cast<double>(r.pixels.y));
        const double y1 = map_axis(ys, static_cast<double>(r.pixels.y + r.pixels.h));
        // A hairline at least, so that a thin rule stays in sight.
        out.rules.push_back({x0, y0, std::max(1.0, x1 - x0), std::max(1.0, y1 - y0)});
    }
    return out;
}

BandShares band_shares(const FigurePlan& plan) {
    // Shares of a cell's width, which the canvases' width scales as it scales their height.
    long long cell = plan.cell_w > 0 ? plan.cell_w : plan.cell;
    if (cell <= 0 && !plan.panels.empty()) cell = plan.panels.front().cell.w;
    if (cell <= 0) return {};
    return {static_cast<double>(plan.grid.y) / static_cast<double>(cell),
            static_cast<double>(plan.grid.x) / static_cast<double>(cell)};
}

HeaderBandsView::HeaderBandsView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void HeaderBandsView::show_headers(const FigurePlan& plan, std::vector<QPointer<QWidget>> canvases,
                                   const QString& family, bool bold) {
    for (const QPointer<QWidget>& c : canvases_)
        if (c) c->removeEventFilter(this);
    plan_ = plan;
    canvases_ = std::move(canvases);
    family_ = family;
    bold_ = bold;
    // The canvases move and grow with the window: the bands follow.
    for (const QPointer<QWidget>& c : canvases_)
        if (c) c->installEventFilter(this);
    update();
}

void HeaderBandsView::clear_headers() {
    if (!has_headers()) return;
    show_headers(FigurePlan{}, {}, family_, bold_);
}

std::vector<RectI> HeaderBandsView::canvas_rects() const {
    std::vector<RectI> out;
    for (const QPointer<QWidget>& c : canvases_) {
        if (!c) {
            out.push_back({});
            continue;
        }
        const QPoint at = c->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        out.push_back({at.x(), at.y(), c->width(), c->height()});
    }
    return out;
}

BandsOnScreen HeaderBandsView::shown() const { return bands_on_screen(plan_, canvas_rects()); }

bool HeaderBandsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) update();
    return QWidget::eventFilter(watched, event);
}

void HeaderBandsView::paintEvent(QPaintEvent*) {
    if (!has_headers()) return;
    const BandsOnScreen bands = shown();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink(plan_.header_color.r, plan_.header_color.g, plan_.header_color.b);
    for (const RuleOnScreen& r : bands.rules) p.fillRect(QRectF(r.x, r.y, r.w, r.h), ink);
    p.setPen(ink);
    for (const HeaderOnScreen& h : bands.headers) {
        QFont font(family_);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(h.font_px))));
        font.setBold(bold_);
        p.setFont(font);
        const QString text = QString::fromStdString(h.text);
        // On the plan's ink, whatever the screen font's own metrics.
        const QRectF ink_box = QFontMetricsF(font, this).tightBoundingRect(text);
        p.save();
        p.translate(h.centre_x, h.centre_y);
        if (h.turned) p.rotate(-90);
        // Fitted to the plan's length about the baseline, which headers in one band share.
        p.translate(0, -ink_box.center().y());
        if (ink_box.width() > 0 && h.length > 0) {
            const double k = h.length / ink_box.width();
            p.scale(k, k);
        }
        p.drawText(QPointF(-ink_box.center().x(), 0), text);
        p.restore();
    }
}

}  // namespace velkaro
