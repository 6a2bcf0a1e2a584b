// The figure's header bands around the panel grid: the texts over the columns and beside the
// rows, with the rules under spanning headers, where the plan puts them, scaled as the canvases
// scale the cells. The canvases stand for the cells but sit apart (each has its ring and button
// row), so figure positions are mapped piecewise: within a cell onto its canvas, between two
// cells into the space between their canvases, and beyond the grid (the bands) at the scale of
// the nearest cell.
#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

// One axis of the map: a cell's extent in the figure and its canvas's on the screen.
struct AxisSegment {
    double figure_lo = 0;
    double figure_hi = 0;
    double screen_lo = 0;
    double screen_hi = 0;
};
// Where the figure coordinate v lies on the screen along the segments' axis (see above).
double map_axis(const std::vector<AxisSegment>& segments, double v);
// The segments of the plan's cells across (x) or down (y), each canvas given in panel order.
std::vector<AxisSegment> axis_segments(const FigurePlan& plan, const std::vector<RectI>& canvases, bool across);

// A header as the screen shows it: its ink's centre and its size in screen pixels.
struct HeaderOnScreen {
    std::string text;
    double centre_x = 0;
    double centre_y = 0;
    double font_px = 0;
    // The ink's extent along the text as the plan has it, scaled as the font is: the screen's
    // font, hinted at a small size, is fitted to it so that a header ends where the export's does.
    double length = 0;
    bool turned = false;
    bool column = true;
};
struct RuleOnScreen {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};
struct BandsOnScreen {
    std::vector<HeaderOnScreen> headers;
    std::vector<RuleOnScreen> rules;
};
// The plan's headers and rules mapped onto canvases that stand for its panels' cells.
BandsOnScreen bands_on_screen(const FigurePlan& plan, const std::vector<RectI>& canvases);

// The bands' share of a cell: the band above the grid and the one left of it, as fractions of
// the cell's side; the panel area keeps that much room beside the canvases.
struct BandShares {
    double top = 0;
    double left = 0;
    friend bool operator==(const BandShares&, const BandShares&) = default;
};
BandShares band_shares(const FigurePlan& plan);

// The widget that paints the bands: laid under the panels over the whole panel area, letting
// every mouse event through to what lies beneath.
class HeaderBandsView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBandsView(QWidget* parent);

    // The headers of a plan, over and beside these canvases (in panel order), in this family.
    void show_headers(const FigurePlan& plan, std::vector<QPointer<QWidget>> canvases, const QString& family,
                      bool bold);
    void clear_headers();
    bool has_headers() const { return !plan_.headers.empty() || !plan_.header_rules.empty(); }

    // Where the headers stand now, in this widget's pixels.
    BandsOnScreen shown() const;
    QString family() const { return family_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<RectI> canvas_rects() const;

    // The plan the headers were placed by: its cells, headers, rules and their colour.
    FigurePlan plan_;
    std::vector<QPointer<QWidget>> canvases_;
    QString family_;
    bool bold_ = false;
};

}  // namespace velkaro
