// Insets, marks and colour bars in the figure value: what insets take from their sources, what
// the plan is asked to draw, files and back, and the names of the changes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velkaro/figure/streamed_export.h"
#include "velkaro/state/figure.h"

namespace velkaro {
namespace {

PanelContent picture_panel(const std::string& path, int w, int h, std::optional<double> um = std::nullopt) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                                    static_cast<std::uint8_t>((x ^ y) * 3)});
    return loaded_panel(path, std::move(img), um);
}

DisplaySettings grey_window(double start, double end) {
    DisplaySettings d;
    ChannelDisplay c;
    c.lut = NamedLut::viridis;
    c.window = DisplayWindow{start, end};
    d.channels = {c};
    return d;
}

TEST(Insets, FollowTheirSourceUnlessTheyKeepADisplayOfTheirOwn) {
    Figure f;
    f.panels[0] = picture_panel("a.png", 80, 60, 0.5);
    f.panels[0].display = grey_window(0, 100);
    f = with_inset(std::move(f), 1, 0, CropRect{10, 20, 30, 15});
    const PanelContent& b = f.panels[1];
    ASSERT_TRUE(b.inset.has_value());
    EXPECT_EQ(b.path, "a.png");
    EXPECT_EQ(b.image, f.panels[0].image);  // the very same picture, shared
    EXPECT_EQ(b.crop, (CropRect{10, 20, 30, 15}));
    EXPECT_EQ(b.pixel_size_um, 0.5);
    EXPECT_EQ(b.display, f.panels[0].display);
    EXPECT_EQ(insets_of(f, 0), std::vector<int>{1});

    // A change on the source shows on the inset; with a display of its own the inset keeps it.
    f.panels[0].display = grey_window(5, 50);
    f = with_insets_followed(std::move(f));
    EXPECT_EQ(f.panels[1].display, grey_window(5, 50));
    EXPECT_EQ(display_group(f, 1), (std::vector<int>{0, 1}));  // linked, as any panels are
    f = without_link(std::move(f), 1);
    f.panels[1].display = grey_window(0, 10);
    f.panels[0].display = grey_window(1, 2);
    f = with_insets_followed(std::move(f));
    EXPECT_EQ(f.panels[1].display, grey_window(0, 10));

    // The source draws the box with the inset's letter; the inset is zoomed over it.
    const FigureRequest r = figure_request_of(f);
    ASSERT_EQ(r.panel_marks.size(), 4u);
    ASSERT_EQ(r.panel_marks[0].inset_boxes.size(), 1u);
    const InsetBox& box = r.panel_marks[0].inset_boxes[0];
    EXPECT_EQ(box.letter, "B");
    EXPECT_EQ((std::array<double, 4>{box.x, box.y, box.w, box.h}), (std::array<double, 4>{10, 20, 30, 15}));
    EXPECT_EQ(r.inset_of[1], 0);
    f.panels[1].inset->letter_shown = false;
    EXPECT_EQ(figure_request_of(f).panel_marks[0].inset_boxes[0].letter, "");

    // Swapping panels keeps the inset on the picture it showed.
    const Figure swapped = with_panels_swapped(f, 0, 2);
    EXPECT_EQ(swapped.panels[1].inset->source, 2);

    // No panel is an inset of itself, and an empty source gives nothing.
    EXPECT_EQ(with_inset(f, 2, 2, CropRect{0, 0, 1, 1}), f);
    Figure g;
    g.panels[0].inset = InsetLink{3};
    EXPECT_EQ(with_insets_followed(g), g);
}

TEST(Insets, ItsScaleBarIsExactAtItsZoom) {
    // A at 0.5 um a pixel; B shows 100 x 100 of it, enlarged into its 400 cell: 10 um are 20
    // picture pixels, 80 of B's.
    Figure f;
    f.settings.scale_bar_enabled = true;
    f.settings.scale_bar_label = "10 \u00b5m";
    f.settings.scale_bar_panels = ScaleBarPanels{false, {0, 1}};
    f.panels[0] = picture_panel("a.png", 400, 400, 0.5);
    f = with_inset(std::move(f), 1, 0, CropRect{50, 60, 100, 100});
    const FigurePlan p = figure_plan_of(f, grid_of(f), font_text_measurer());
    std::vector<const ScaleBarPlan*> bars = scale_bars(p);
    ASSERT_EQ(bars.size(), 2u);
    for (const ScaleBarPlan* b : bars) EXPECT_TRUE(b->calibrated) << b->panel;
    EXPECT_DOUBLE_EQ(bars[0]->exact_length, 20.0);
    EXPECT_DOUBLE_EQ(bars[1]->exact_length, 80.0);
}

TEST(Insets, ItsPixelsAreThoseOfThePanelGivenTheSameCrop) {
    Figure inset;
    inset.settings.labels_visible = false;
    inset.panels[0] = picture_panel("a.png", 90, 70);
    inset = with_inset(std::move(inset), 1, 0, CropRect{20, 10, 40, 30});
    Figure cropped = inset;
    cropped.panels[1].inset.reset();
    const auto rows = [](const Figure& f) {
        StreamedFigure s(figure_source_of(f, grid_of(f)));
        const RowSource src = s.rows();
        RgbImage out = RgbImage::uninitialized(src.width, src.height);
        src.fill(0, out);
        return std::make_pair(out, s.plan().panels[1].cell);
    };
    const auto [a, cell] = rows(inset);
    const auto [b, same_cell] = rows(cropped);
    ASSERT_EQ(cell, same_cell);
    for (long long y = cell.y; y < cell.y + cell.h; ++y) {
        ASSERT_TRUE(std::equal(a.row(static_cast<int>(y)) + 3 * cell.x, a.row(static_cast<int>(y)) + 3 * (cell.x + cell.w),
                               b.row(static_cast<int>(y)) + 3 * cell.x))
            << "row " << y;
    }
    EXPECT_FALSE(a == b);  // A shows the box
}

TEST(Marks, KeptThroughTheFigureFileAndAskedOfThePlan) {
    Figure f;
    f.panels[0] = picture_panel("a.png", 80, 60);
    f.panels[0].crop = CropRect{5, 6, 50, 40};
    Mark m = box_mark(MarkKind::ellipse, 10, 12, 20, 8);
    m.fill = Rgb{1, 2, 3};
    m.width = MarkWidth{0.5, MarkWidth::Unit::pt};
    f.panels[0].marks = {m};
    f.panels[0].colour_bar = ColourBarSetting{ColourBarSide::bottom, 0, MarkWidth{4, MarkWidth::Unit::pt}, std::nullopt};
    f.panels[0].display = grey_window(0, 100);
    f.panels[2] = picture_panel("c.png", 8, 8);
    f.panels[2].nearest = true;
    f = with_inset(std::move(f), 1, 0, CropRect{1, 1, 10, 10});
    f.settings.mark_color = Rgb{9, 8, 7};
    f.settings.mark_width = MarkWidth{2, MarkWidth::Unit::px};

    const FigureRequest r = figure_request_of(f);
    EXPECT_EQ(r.panel_marks[0].origin_x, 5);
    EXPECT_EQ(r.panel_marks[0].origin_y, 6);
    EXPECT_EQ(r.panel_marks[0].marks, std::vector<Mark>{m});
    ASSERT_TRUE(r.panel_marks[0].colour_bar.has_value());
    EXPECT_EQ(r.panel_marks[0].colour_bar->channel.window, (DisplayWindow{0, 100}));
    EXPECT_EQ(r.nearest, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(r.mark_color, (Rgb{9, 8, 7}));

    const FigureDocument doc = figure_document_of(f, "");
    const Figure back = figure_of_document(doc);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.panels[i].marks, f.panels[i].marks) << i;
        EXPECT_EQ(back.panels[i].inset, f.panels[i].inset) << i;
        EXPECT_EQ(back.panels[i].colour_bar, f.panels[i].colour_bar) << i;
        EXPECT_EQ(back.panels[i].nearest, f.panels[i].nearest) << i;
    }
    EXPECT_EQ(back.panels[1].path, back.panels[0].path);  // followed on reading
    EXPECT_EQ(back.settings.mark_color, f.settings.mark_color);
    EXPECT_EQ(back.settings.mark_width, f.settings.mark_width);

    // Without any, nothing new is written: a figure as before writes as before.
    Figure plain;
    plain.panels[0] = picture_panel("a.png", 80, 60);
    const FigureDocument d = figure_document_of(plain, "");
    EXPECT_FALSE(d.mark_color || d.mark_width);
    EXPECT_TRUE(d.panels[0]->marks.empty());
    EXPECT_FALSE(d.panels[0]->inset || d.panels[0]->colour_bar || d.panels[0]->nearest);
}

TEST(Marks, EveryEditIsNamed) {
    Figure base;
    base.panels[0] = picture_panel("a.png", 80, 60);
    Mark arrow;
    arrow.x1 = 1, arrow.y1 = 2, arrow.x2 = 30, arrow.y2 = 20;
    base.panels[0].marks = {arrow, box_mark(MarkKind::rect, 5, 5, 10, 10)};
    base = with_inset(std::move(base), 1, 0, CropRect{0, 0, 20, 20});
    struct Case {
        std::function<void(Figure&)> change;
        std::string name;
    };
    const std::vector<Case> cases = {
        {[](Figure& f) { f.panels[0].marks.push_back(box_mark(MarkKind::ellipse, 1, 1, 2, 2)); }, "Add ellipse to A"},
        {[](Figure& f) { f.panels[0].marks.erase(f.panels[0].marks.begin()); }, "Delete arrow from A"},
        {[](Figure& f) { f.panels[0].marks[1] = box_mark(MarkKind::rect, 7, 9, 10, 10); }, "Move rectangle on A"},
        {[](Figure& f) { f.panels[0].marks[1] = box_mark(MarkKind::rect, 5, 5, 12, 10); }, "Resize rectangle on A"},
        {[](Figure& f) { f.panels[0].marks[0].color = Rgb{1, 1, 1}; }, "Change colour of arrow on A"},
        {[](Figure& f) { f.panels[0].marks[0].width = MarkWidth{1, MarkWidth::Unit::pt}; }, "Change width of arrow on A"},
        {[](Figure& f) { f.panels[0].marks[1].fill = Rgb{1, 1, 1}; }, "Change fill of rectangle on A"},
        {[](Figure& f) { f.panels[1].crop = CropRect{4, 4, 20, 20}; }, "Move box of inset B"},
        {[](Figure& f) { f.panels[1].crop = CropRect{0, 0, 30, 20}; }, "Resize box of inset B"},
        {[](Figure& f) { f.panels[1].inset.reset(); }, "Make B a panel of its own"},
        {[](Figure& f) { f.panels[1].inset->letter_shown = false; }, "Hide letter of inset B"},
        {[](Figure& f) { f.panels[1].inset->color = Rgb{1, 2, 3}; }, "Change box of inset B"},
        {[](Figure& f) { f.panels[0].colour_bar = ColourBarSetting{}; }, "Add colour bar to A"},
        {[](Figure& f) { f.panels[0].nearest = true; }, "Enlarge A without smoothing"},
    };
    for (const Case& c : cases) {
        Figure f = base;
        c.change(f);
        EXPECT_EQ(describe_change(base, f), c.name);
    }
    Figure plain;
    plain.panels[0] = picture_panel("a.png", 80, 60);
    EXPECT_EQ(describe_change(plain, with_inset(plain, 3, 0, CropRect{1, 1, 5, 5})), "Make D an inset of A");
}

}  // namespace
}  // namespace velkaro
