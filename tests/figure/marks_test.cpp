#include "velkaro/figure/marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scene.h"

namespace velkaro {
namespace {

TextBox fake_box(int /*size*/, std::string_view text) { return {0, 2, 6 * static_cast<int>(text.size()), 10}; }

FigureRequest request(int cols, int rows) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = false;
    return r;
}

TEST(MarkGeometry, PicturePixelsMapThroughCropScaleAndPrintWidth) {
    struct Case {
        const char* name;
        SizeI size;              // the region shown
        double origin_x, origin_y;  // where it starts in the picture
        double width_mm;         // 0: natural size
        PointD picture;
        PointD figure;
    };
    const Case cases[] = {
        // 400 x 300 in a 400 cell: box (0, 50, 400, 300), no scaling.
        {"natural, whole picture", {400, 300}, 0, 0, 0, {100, 100}, {100, 150}},
        {"natural, the picture's far corner", {400, 300}, 0, 0, 0, {400, 300}, {400, 350}},
        // A crop of 200 x 100 from (50, 20), enlarged twice to (0, 100, 400, 200).
        {"crop enlarged", {200, 100}, 50, 20, 0, {150, 70}, {200, 200}},
        {"crop's corner is the box's", {200, 100}, 50, 20, 0, {50, 20}, {0, 100}},
        // 50 mm at 300 DPI: 591 px, cells of 295; 2000 x 1000 reduced to (0, 74, 295, 147).
        {"reduced for print", {2000, 1000}, 0, 0, 50, {1000, 500}, {147.5, 74 + 73.5}},
        // A point left of the crop maps left of the box: clipping, not the mapping, keeps it in.
        {"outside the crop", {200, 100}, 50, 20, 0, {0, 20}, {-100, 100}},
    };
    for (const Case& c : cases) {
        FigureRequest r = request(2, 1);
        if (c.width_mm > 0) r.print.width_mm = c.width_mm;
        PanelMarks pm;
        pm.origin_x = c.origin_x;
        pm.origin_y = c.origin_y;
        Mark m;
        m.kind = MarkKind::line;
        m.x1 = c.picture.x;
        m.y1 = c.picture.y;
        m.x2 = c.origin_x;
        m.y2 = c.origin_y;
        pm.marks = {m};
        r.panel_marks = {pm};
        const FigurePlan p = plan_figure(r, {c.size, std::nullopt}, fake_box);
        ASSERT_EQ(p.marks.size(), 1u) << c.name;
        EXPECT_NEAR(p.marks[0].a.x, c.figure.x, 1e-9) << c.name;
        EXPECT_NEAR(p.marks[0].a.y, c.figure.y, 1e-9) << c.name;
        // The crop's corner is always the box's.
        EXPECT_NEAR(p.marks[0].b.x, static_cast<double>(p.panels[0].box.x), 1e-9) << c.name;
        EXPECT_NEAR(p.marks[0].b.y, static_cast<double>(p.panels[0].box.y), 1e-9) << c.name;
        EXPECT_EQ(p.marks[0].clip, p.panels[0].box) << c.name;
    }
}

TEST(MarkGeometry, WidthsColoursAndFillsResolveAgainstTheFigure) {
    FigureRequest r = request(1, 1);
    r.mark_color = {0, 255, 255};
    PanelMarks pm;
    Mark own = box_mark(MarkKind::rect, 10, 10, 50, 40);
    own.color = Rgb{255, 0, 0};
    own.width = MarkWidth{2, MarkWidth::Unit::pt};
    own.fill = Rgb{0, 0, 255};
    Mark plain = box_mark(MarkKind::ellipse, 100, 100, 50, 40);
    Mark line;
    line.kind = MarkKind::line;
    line.fill = Rgb{1, 2, 3};  // a line is never filled
    pm.marks = {own, plain, line};
    r.panel_marks = {pm};
    r.dpi = 144;
    FigurePlan p = plan_figure(r, {SizeI{400, 400}}, fake_box);
    ASSERT_EQ(p.marks.size(), 3u);
    EXPECT_EQ(p.marks[0].color, (Rgb{255, 0, 0}));
    EXPECT_DOUBLE_EQ(p.marks[0].width, 4.0);  // 2 pt at 144 DPI
    EXPECT_EQ(p.marks[0].fill, (Rgb{0, 0, 255}));
    EXPECT_EQ(p.marks[1].color, (Rgb{0, 255, 255}));
    EXPECT_DOUBLE_EQ(p.marks[1].width, kDefaultNaturalMarkPx);
    EXPECT_FALSE(p.marks[2].fill.has_value());
    // At a print width the default is a point; a width of the figure's own counts for all.
    r.print.width_mm = 100;
    r.dpi = 300;
    p = plan_figure(r, {SizeI{400, 400}}, fake_box);
    EXPECT_NEAR(p.marks[1].width, 300.0 / 72, 1e-6);
    EXPECT_NEAR(p.marks[1].width_pt, 1.0, 1e-9);
    r.mark_width = MarkWidth{5, MarkWidth::Unit::px};
    p = plan_figure(r, {SizeI{400, 400}}, fake_box);
    EXPECT_DOUBLE_EQ(p.marks[1].width, 5.0);
    EXPECT_NEAR(p.marks[1].width_pt, 5 * 72.0 / 300, 1e-9);
}

TEST(MarkGeometry, MarksThinnerThanJournalsAllowAreNamedOncePerPanel) {
    FigureRequest r = request(2, 1);
    r.print.width_mm = 80;
    Mark thin;
    thin.kind = MarkKind::line;
    thin.width = MarkWidth{0.1, MarkWidth::Unit::pt};
    Mark thinner = thin;
    thinner.width = MarkWidth{0.2, MarkWidth::Unit::px};  // 0.048 pt at 300 DPI
    Mark fine = thin;
    fine.width = MarkWidth{0.3, MarkWidth::Unit::pt};
    PanelMarks a, b;
    a.marks = {thin, fine, thinner};
    b.marks = {fine};
    r.panel_marks = {a, b};
    const auto warnings = print_warnings(plan_figure(r, {SizeI{400, 400}, SizeI{400, 400}}, fake_box));
    std::vector<std::string> about_marks;
    for (const std::string& w : warnings)
        if (w.find("marks") != std::string::npos) about_marks.push_back(w);
    ASSERT_EQ(about_marks.size(), 1u);
    EXPECT_EQ(about_marks[0], "The marks on panel A are as thin as 0.048 pt; journals ask for lines of at least 0.25 pt.");
}

TEST(MarkGeometry, ArrowHeadsEndExactlyAtTheirPoints) {
    const PointD from{10, 20}, to{110, 20};
    const ArrowShape one = arrow_shape(from, to, 2, false);
    ASSERT_EQ(one.heads.size(), 1u);
    EXPECT_EQ(one.heads[0][0], to);
    // 4.5 widths long, 3.5 wide, square to the shaft.
    EXPECT_NEAR(one.heads[0][1].x, 101, 1e-9);
    EXPECT_NEAR(one.heads[0][2].x, 101, 1e-9);
    EXPECT_NEAR(std::abs(one.heads[0][1].y - one.heads[0][2].y), 7, 1e-9);
    EXPECT_EQ(one.shaft_from, from);
    EXPECT_GT(one.shaft_to.x, 101 - 1e-9);  // into the head, not past its tip
    EXPECT_LT(one.shaft_to.x, 110);

    const ArrowShape both = arrow_shape(from, to, 2, true);
    ASSERT_EQ(both.heads.size(), 2u);
    EXPECT_EQ(both.heads[1][0], from);
    EXPECT_GT(both.shaft_from.x, from.x);

    // Diagonal, and too short for full heads: each at most half the arrow.
    const ArrowShape short_one = arrow_shape({0, 0}, {3, 4}, 4, true);
    for (const auto& h : short_one.heads) {
        const double base_x = (h[1].x + h[2].x) / 2, base_y = (h[1].y + h[2].y) / 2;
        EXPECT_NEAR(std::hypot(h[0].x - base_x, h[0].y - base_y), 2.5, 1e-9);
    }
    EXPECT_TRUE(arrow_shape(from, from, 2, false).heads.empty());
}

TEST(MarkWidths, TextReadsAndWritesBack) {
    struct Case {
        const char* text;
        std::optional<MarkWidth> width;
    };
    const Case cases[] = {
        {"2", MarkWidth{2, MarkWidth::Unit::px}},       {"2px", MarkWidth{2, MarkWidth::Unit::px}},
        {" 1pt ", MarkWidth{1, MarkWidth::Unit::pt}},    {"0.5 pt", MarkWidth{0.5, MarkWidth::Unit::pt}},
        {"0", std::nullopt},   {"-1", std::nullopt},     {"pt", std::nullopt},
        {"1em", std::nullopt}, {"2000", std::nullopt},   {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_mark_width(c.text), c.width) << c.text;
        if (c.width) EXPECT_EQ(parse_mark_width(mark_width_text(*c.width)), c.width) << c.text;
    }
}

TEST(ColourBarTicks, RoundValuesThreeToSevenOfThem) {
    struct Case {
        double start, end;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {0, 4095, {"0", "1000", "2000", "3000", "4000"}},
        {0.0, 1.0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {100, 163, {"100", "110", "120", "130", "140", "150", "160"}},
        {-1, 1, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {1, -1, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {0.0012, 0.0047, {"0.0015", "0.0020", "0.0025", "0.0030", "0.0035", "0.0040", "0.0045"}},
        {7, 7, {"7.000000"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        for (const ColourBarTick& t : colour_bar_ticks(c.start, c.end)) {
            labels.push_back(t.label);
            EXPECT_GE(t.value, std::min(c.start, c.end) - 1e-12);
            EXPECT_LE(t.value, std::max(c.start, c.end) + 1e-12);
        }
        EXPECT_EQ(labels, c.labels) << c.start << " to " << c.end;
    }
    // Decimal steps land on their decimals exactly.
    EXPECT_EQ(colour_bar_ticks(0, 1)[3].value, 0.6);
}

TEST(ColourBar, PlacedAtItsEdgeWithTicksWhereTheirValuesLie) {
    FigureRequest r = request(1, 1);
    PanelMarks pm;
    ColourBarRequest bar;
    bar.channel.lut = NamedLut::viridis;
    bar.channel.window = DisplayWindow{0, 4095};
    bar.thickness = MarkWidth{20, MarkWidth::Unit::px};
    bar.length = MarkWidth{300, MarkWidth::Unit::px};
    pm.colour_bar = bar;
    r.panel_marks = {pm};
    for (const ColourBarSide side : {ColourBarSide::right, ColourBarSide::bottom}) {
        r.panel_marks[0].colour_bar->side = side;
        const FigurePlan p = plan_figure(r, {SizeI{400, 400}}, fake_box);
        ASSERT_EQ(p.colour_bars.size(), 1u);
        const ColourBarPlan& c = p.colour_bars[0];
        ASSERT_EQ(c.ticks.size(), 5u);
        ASSERT_EQ(p.mark_texts.size(), 5u);
        if (side == ColourBarSide::right) {
            // 12 px from the box's right edge, centred; 4000 is 4000/4095 of the way up.
            EXPECT_EQ(c.bar, (RectD{400 - 12 - 20, 50, 20, 300}));
            const double at = 50 + 300 * (1 - 4000.0 / 4095);
            EXPECT_NEAR(c.ticks[4].exact.y + c.ticks[4].exact.h / 2, at, 1e-9);
            EXPECT_LE(c.ticks[4].exact.x + c.ticks[4].exact.w, c.bar.x + 1e-9);
            // Each label ends left of its tick, level with it.
            const TextPlan& t = p.mark_texts[4];
            EXPECT_EQ(t.text, "4000");
            EXPECT_LT(t.ink.x + t.ink.w, c.ticks[4].pixels.x);
            EXPECT_NEAR(static_cast<double>(t.ink.y) + t.ink.h / 2.0, at, 1.0);
        } else {
            EXPECT_EQ(c.bar, (RectD{50, 400 - 12 - 20, 300, 20}));
            EXPECT_NEAR(c.ticks[0].exact.x + c.ticks[0].exact.w / 2, 50, 1e-9);
            const TextPlan& t = p.mark_texts[0];
            EXPECT_EQ(t.text, "0");
            EXPECT_LT(t.ink.y + t.ink.h, c.ticks[0].pixels.y + 1);
        }
        EXPECT_EQ(c.clip, p.panels[0].box);
    }
}

TEST(ColourBar, OnAShortBarTicksAreThinnedUntilTheirLabelsKeepApart) {
    FigureRequest r = request(1, 1);
    PanelMarks pm;
    ColourBarRequest bar;
    bar.channel.lut = NamedLut::viridis;
    bar.channel.window = DisplayWindow{0, 4095};
    bar.thickness = MarkWidth{10, MarkWidth::Unit::px};
    pm.colour_bar = bar;
    r.panel_marks = {pm};
    for (const ColourBarSide side : {ColourBarSide::right, ColourBarSide::bottom}) {
        for (const double length : {300.0, 40.0, 12.0}) {
            SCOPED_TRACE(testing::Message() << (side == ColourBarSide::right ? "right " : "bottom ") << length);
            r.panel_marks[0].colour_bar->side = side;
            r.panel_marks[0].colour_bar->length = MarkWidth{length, MarkWidth::Unit::px};
            const FigurePlan p = plan_figure(r, {SizeI{400, 400}}, fake_box);
            ASSERT_EQ(p.colour_bars.size(), 1u);
            const ColourBarPlan& c = p.colour_bars[0];
            ASSERT_EQ(c.ticks.size(), p.mark_texts.size());
            ASSERT_GE(c.ticks.size(), 1u);
            if (length == 300.0) EXPECT_EQ(c.ticks.size(), 5u);
            if (length == 12.0) EXPECT_LT(c.ticks.size(), 5u);
            EXPECT_EQ(p.mark_texts[0].text, "0");
            for (std::size_t k = 1; k < p.mark_texts.size(); ++k) {
                const RectL& a = p.mark_texts[k - 1].ink;
                const RectL& b = p.mark_texts[k].ink;
                if (side == ColourBarSide::right) EXPECT_LE(b.y + b.h, a.y) << k;
                else EXPECT_LE(a.x + a.w, b.x) << k;
            }
        }
    }
}

TEST(ColourBar, RampFollowsWindowGammaAndInvert) {
    ChannelDisplay ch;
    ch.lut = NamedLut::grays;
    ch.window = DisplayWindow{100, 200};
    EXPECT_EQ(colour_bar_colour(ch, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(colour_bar_colour(ch, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(colour_bar_colour(ch, 0.5), (Rgb{128, 128, 128}));
    ch.gamma = 2;
    EXPECT_EQ(colour_bar_colour(ch, 0.5), (Rgb{64, 64, 64}));
    ch.invert = true;
    EXPECT_EQ(colour_bar_colour(ch, 0), (Rgb{255, 255, 255}));

    // The scene's stripes: the raster's pixels and the vector runs hold the same colours in the
    // same order along the bar.
    FigureRequest r = request(1, 1);
    PanelMarks pm;
    ColourBarRequest bar;
    bar.side = ColourBarSide::bottom;
    bar.channel.lut = NamedLut::magma;
    bar.channel.window = DisplayWindow{0, 1};
    bar.channel.gamma = 0.5;
    pm.colour_bar = bar;
    r.panel_marks = {pm};
    const FigurePlan p = plan_figure(r, {SizeI{400, 400}}, fake_box);
    const Scene scene = figure_scene(p, [](const FontFace&, int size) { return _get_font(size); });
    const ColourBarPlan& c = p.colour_bars.at(0);
    int stripes = 0;
    for (const SceneItem& item : scene.items) {
        const auto* f = std::get_if<FillItem>(&item);
        if (f == nullptr || f->pixels.empty() || f->pixels[0].h != c.pixels.h || f->pixels[0].w != 1) continue;
        ++stripes;
        for (const RectL& px : f->pixels) {
            const double centre = static_cast<double>(px.x) + 0.5;
            bool inside_run = false;
            for (const RectD& e : f->exact) inside_run |= centre >= e.x - 1 && centre <= e.x + e.w + 1;
            EXPECT_TRUE(inside_run) << "pixel column " << px.x << " has no run of its colour near it";
        }
    }
    EXPECT_GT(stripes, 100);
}

TEST(Insets, BoxAtTheRegionWithTheLetterBesideItAndTheZoom) {
    // A's picture is 400 x 400 in a 400 cell; B shows its region (100, 120, 100, 100) enlarged 4x.
    FigureRequest r = request(2, 1);
    PanelMarks a;
    a.inset_boxes = {InsetBox{100, 120, 100, 100, "B", std::nullopt, std::nullopt, 1}};
    r.panel_marks = {a};
    r.inset_of = {std::nullopt, 0};
    r.panel_texts = {{}, {PanelTextRequest{TextPlace::BottomRight, "{zoom}", std::nullopt, "", false}}};
    const FigurePlan p = plan_figure(r, {SizeI{400, 400}, SizeI{100, 100}}, fake_box);
    ASSERT_EQ(p.marks.size(), 1u);
    EXPECT_TRUE(p.marks[0].inset_box);
    EXPECT_EQ(p.marks[0].a, (PointD{100, 120}));
    EXPECT_EQ(p.marks[0].b, (PointD{200, 220}));
    ASSERT_EQ(p.mark_texts.size(), 1u);
    const TextPlan& letter = p.mark_texts[0];
    EXPECT_EQ(letter.text, "B");
    EXPECT_LT(letter.ink.y + letter.ink.h, 120);       // above the box
    EXPECT_NEAR(static_cast<double>(letter.ink.x), 100 - p.marks[0].width / 2, 1.0);
    ASSERT_TRUE(p.panels[1].zoom.has_value());
    EXPECT_DOUBLE_EQ(*p.panels[1].zoom, 4.0);
    ASSERT_EQ(p.panel_texts.size(), 1u);
    EXPECT_EQ(p.panel_texts[0].text, "4\u00d7");

    // A box at the picture's top has its letter below it.
    r.panel_marks[0].inset_boxes[0].y = 0;
    const FigurePlan q = plan_figure(r, {SizeI{400, 400}, SizeI{100, 100}}, fake_box);
    EXPECT_GT(q.mark_texts[0].ink.y, 100);
}

TEST(Insets, ZoomText) {
    struct Case {
        double zoom;
        const char* text;
    };
    for (const Case& c : {Case{4, "4\u00d7"}, Case{2.5, "2.5\u00d7"}, Case{3.96, "4\u00d7"}, Case{12.4, "12\u00d7"},
                          Case{1.25, "1.3\u00d7"}}) {
        EXPECT_EQ(zoom_text(c.zoom), c.text) << c.zoom;
    }
    EXPECT_EQ(with_zoom("B, {zoom} of A", 2.0), "B, 2\u00d7 of A");
    EXPECT_EQ(with_zoom("{zoom}", std::nullopt), "");
}

}  // namespace
}  // namespace velkaro
