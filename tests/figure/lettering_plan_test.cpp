// The words of a figure as the plan lays them out, in numbers: the header bands around the grid
// and the cells they leave, where each header and text stands, how texts stack at a place and
// make room for the letter and the bar, and a bar on every calibrated panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scene.h"

namespace velkaro {
namespace {

using Sizes = std::vector<std::optional<SizeI>>;

// Text `size` pixels high is half as wide per character, its ink from a quarter of the size below
// the origin to the size; a "g" reaches a quarter further down.
TextBox fake_box(const FontFace&, int size, std::string_view text) {
    const bool descender = text.find('g') != std::string_view::npos;
    return {0, size / 4, static_cast<int>(text.size()) * (size / 2), descender ? size * 5 / 4 : size};
}

FigurePlan plan(const FigureRequest& r, const Sizes& sizes = {}) { return plan_figure(r, sizes, fake_box); }

FigureRequest grid(int cols, int rows) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = false;
    return r;
}

HeaderText header(int first, int last, std::string text) { return {{first, last}, std::move(text)}; }

bool meets(const RectL& a, const RectL& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(HeaderBands, SizeTheFigureAroundTheGrid) {
    struct Case {
        const char* name;
        FigureRequest request;
        RectL grid;
        long long width, height, cell;
    };
    const TextSize px40{40, TextSize::Unit::px};
    std::vector<Case> cases;
    const auto add = [&](const char* name, auto&& set, RectL g, long long w, long long h, long long cell) {
        FigureRequest r = grid(3, 2);
        set(r);
        cases.push_back({name, r, g, w, h, cell});
    };
    add("no headers: the grid is the figure", [](FigureRequest&) {}, {0, 0, 1200, 800}, 1200, 800, 400);
    // A gap of 10 (a quarter of 40), the text's 30 rows of ink, a gap.
    add("column headers grow the natural figure downwards",
        [&](FigureRequest& r) {
            r.header_size = px40;
            r.column_headers = {header(0, 0, "DAPI")};
        },
        {0, 50, 1200, 800}, 1200, 850, 400);
    // A header that spans adds its rule (40 / 16 = 2 rows) and a gap.
    add("a spanning header adds its rule",
        [&](FigureRequest& r) {
            r.header_size = px40;
            r.column_headers = {header(0, 0, "DAPI"), header(1, 2, "Both")};
        },
        {0, 62, 1200, 800}, 1200, 862, 400);
    add("turned row headers are as wide as their text is high",
        [&](FigureRequest& r) {
            r.header_size = px40;
            r.row_headers = {header(0, 0, "Control"), header(1, 1, "Treated")};
        },
        {50, 0, 1200, 800}, 1250, 800, 400);
    // "Control" is 7 x 20 pixels wide.
    add("level row headers are as wide as their widest text",
        [&](FigureRequest& r) {
            r.header_size = px40;
            r.row_headers = {header(0, 0, "Control"), header(1, 1, "Treated")};
            r.row_headers_turned = false;
        },
        {160, 0, 1200, 800}, 1360, 800, 400);
    add("a header beyond the grid's columns is left out",
        [&](FigureRequest& r) {
            r.header_size = px40;
            r.column_headers = {header(3, 4, "Far")};
        },
        {0, 0, 1200, 800}, 1200, 800, 400);
    // 183 mm at 300 DPI is 2161 pixels; the letters' 8 pt are 33 pixels, 8 above the ink and a gap
    // of 8 each side: bands of 41. The cells share what the row band leaves: (2161 - 41) / 3.
    add("at a print width the bands are inside the width and the cells shrink",
        [](FigureRequest& r) {
            r.print.width_mm = 183.0;
            r.column_headers = {header(0, 0, "DAPI"), header(1, 1, "GFP"), header(2, 2, "Both")};
            r.row_headers = {header(0, 0, "Control"), header(1, 1, "Treated")};
        },
        {41, 41, 2118, 1412}, 2159, 1453, 706);
    add("a header size in points at the natural size is its pixels at the DPI",
        [](FigureRequest& r) {
            r.header_size = TextSize{8, TextSize::Unit::pt};  // 33 px at 300 DPI: 8 + 25 + 8
            r.column_headers = {header(0, 0, "DAPI")};
        },
        {0, 41, 1200, 800}, 1200, 841, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FigurePlan p = plan(c.request);
        EXPECT_EQ(p.grid, c.grid);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.cell, c.cell);
        // The cells and the boundary lines are the grid's.
        EXPECT_EQ(p.vertical_lines.front().position, c.grid.x);
        EXPECT_EQ(p.horizontal_lines.back().position, c.grid.y + c.grid.h);
    }
}

TEST(HeaderBands, LinesRunOverTheGridAndItsOuterOnesLieAgainstItsEdges) {
    // At a print width the outer lines lie whole inside the grid, against its edges, as they lie
    // against the figure's without bands; none runs into a band.
    FigureRequest r = grid(2, 1);
    r.print.width_mm = 100.0;
    r.print.line_width_pt = 1.0;  // 4 px at 300 DPI, 4.1667 in the vector files
    r.column_headers = {header(0, 1, "Both")};
    r.row_headers = {header(0, 0, "Row")};
    const FigurePlan p = plan(r);
    const Scene scene = figure_scene(p, [](const FontFace&, int) { return builtin_font(); });
    const FillItem* lines = nullptr;
    for (const SceneItem& item : scene.items) {
        const auto* fill = std::get_if<FillItem>(&item);
        if (fill && fill->color == p.line_color && fill->pixels.size() == 5) lines = fill;
    }
    ASSERT_NE(lines, nullptr);
    const RectL& g = p.grid;
    EXPECT_EQ(lines->pixels[0], (RectL{g.x, g.y, 4, g.h}));
    EXPECT_EQ(lines->pixels[2], (RectL{g.x + g.w - 4, g.y, 4, g.h}));
    EXPECT_EQ(lines->pixels[3], (RectL{g.x, g.y, g.w, 4}));
    EXPECT_NEAR(lines->exact[0].x, static_cast<double>(g.x), 1e-9);
    EXPECT_NEAR(lines->exact[0].w, exact_pixels(1.0, 300), 1e-9);
    EXPECT_NEAR(lines->exact[2].x + lines->exact[2].w, static_cast<double>(g.x + g.w), 1e-9);
    EXPECT_NEAR(lines->exact[4].y + lines->exact[4].h, static_cast<double>(g.y + g.h), 1e-9);
    for (const RectD& e : lines->exact) {
        EXPECT_GE(e.x, static_cast<double>(g.x));
        EXPECT_GE(e.y, static_cast<double>(g.y));
    }
}

TEST(HeaderBands, PlaceEachHeaderOverItsColumnsOrBesideItsRows) {
    FigureRequest r = grid(3, 2);
    r.header_size = TextSize{40, TextSize::Unit::px};
    r.column_headers = {header(0, 0, "DAPI"), header(1, 2, "Both")};
    r.row_headers = {header(0, 0, "Control")};
    const FigurePlan p = plan(r);
    ASSERT_EQ(p.grid, (RectL{50, 62, 1200, 800}));
    ASSERT_EQ(p.headers.size(), 3u);

    struct Want {
        TextPlan::Role role;
        long long x, y;
        bool turned;
        RectL ink;
    };
    // Over column 1 (50..450): 80 wide, centred at 250. Over columns 2-3 (450..1250): 80 wide,
    // centred at 850. Beside row 1 (62..462), reading upwards: its ink 30 wide from a gap in,
    // 140 long, centred at 262.
    const Want want[] = {
        {TextPlan::Role::column_header, 210, 0, false, {210, 10, 80, 30}},
        {TextPlan::Role::column_header, 810, 0, false, {810, 10, 80, 30}},
        {TextPlan::Role::row_header, 0, 332, true, {10, 192, 30, 140}},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(p.headers[k].text);
        EXPECT_EQ(p.headers[k].role, want[k].role);
        EXPECT_EQ(p.headers[k].x, want[k].x);
        EXPECT_EQ(p.headers[k].y, want[k].y);
        EXPECT_EQ(p.headers[k].turned, want[k].turned);
        EXPECT_EQ(p.headers[k].ink, want[k].ink);
        EXPECT_EQ(p.headers[k].font_size, 40);
    }
    // The rule under the spanning header: between its text and the grid, a gap in from its ends.
    ASSERT_EQ(p.header_rules.size(), 1u);
    EXPECT_EQ(p.header_rules[0].pixels, (RectL{460, 50, 780, 2}));

    // Level, a row header ends a gap before the grid and is centred on its row.
    r.row_headers_turned = false;
    const FigurePlan level = plan(r);
    ASSERT_EQ(level.grid.x, 160);
    EXPECT_EQ(level.headers[2].ink, (RectL{10, 247, 140, 30}));
    EXPECT_FALSE(level.headers[2].turned);
}

TEST(HeaderBands, VectorTextKeepsItsCentreAtItsSizeInPoints) {
    // 8 pt at 300 DPI is 33.33 pixels where the raster draws 33: the vector text is a hundredth
    // larger about the same centre.
    FigureRequest r = grid(2, 1);
    r.print.width_mm = 100.0;
    r.column_headers = {header(0, 1, "Merged channels")};
    const FigurePlan p = plan(r);
    ASSERT_EQ(p.headers.size(), 1u);
    const TextPlan& t = p.headers[0];
    EXPECT_EQ(t.font_size, 33);
    EXPECT_DOUBLE_EQ(t.pt, 8.0);
    const double scale = exact_pixels(8.0, 300) / 33.0;
    const double raster_centre = t.x + 15 * 16 / 2.0;
    const double vector_centre = t.exact_x + scale * 15 * 16 / 2.0;
    EXPECT_NEAR(raster_centre, vector_centre, 0.5);
    EXPECT_NEAR(vector_centre, p.grid.x + p.grid.w / 2.0, 0.5);
    EXPECT_DOUBLE_EQ(p.column_header_pt, 8.0);
}

TEST(PanelTexts, StackAtTheirPlaceAndMakeRoomForTheLetterAndTheBar) {
    // One empty 400 px cell: texts 16 px (the bar label's size), 48 wide for "10 min"; a line is
    // 16 rows from a capital's top to a descender's foot; lines 4 apart; margin 8.
    struct Case {
        const char* name;
        bool letter;
        bool bar;
        std::vector<PanelTextRequest> texts;
        std::vector<RectL> ink;
    };
    const auto text = [](TextPlace place, const char* t) { return PanelTextRequest{place, t, {}, {}, false}; };
    const Case cases[] = {
        {"alone at the top-left", false, false, {text(TextPlace::TopLeft, "10 min")}, {{8, 8, 48, 12}}},
        {"two at the bottom-left stack in order, the last at the bottom",
         false, false,
         {text(TextPlace::BottomLeft, "10 min"), text(TextPlace::BottomLeft, "DAPI")},
         {{8, 356, 48, 12}, {8, 376, 32, 12}}},
        {"centred and at the right", false, false,
         {text(TextPlace::Centre, "10 min"), text(TextPlace::Right, "DAPI")},
         {{176, 192, 48, 12}, {360, 192, 32, 12}}},
        // The letter's ink (7, 13, 15 x 22) and a gap: the text moves below it.
        {"under the letter in its corner", true, false, {text(TextPlace::TopLeft, "10 min")}, {{8, 39, 48, 12}}},
        {"beside the letter in another corner", true, false, {text(TextPlace::TopRight, "10 min")},
         {{344, 8, 48, 12}}},
        // The bar (338, 355, 51 x 13) and its label (337, 374, 50 x 14): the text moves above both.
        {"over the bar and its label", false, true, {text(TextPlace::BottomRight, "10 min")}, {{344, 335, 48, 12}}},
        {"texts at other places keep clear of each other", false, false,
         {text(TextPlace::TopLeft, "A text that runs across the cell, past the"), text(TextPlace::TopRight, "10 min")},
         {{8, 8, 336, 12}, {344, 24, 48, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = grid(1, 1);
        r.labels_shown = c.letter;
        r.scale_bar_shown = c.bar;
        r.panel_texts = {c.texts};
        const FigurePlan p = plan(r, {std::nullopt});
        if (c.letter) {
            ASSERT_EQ(p.letters.at(0).ink, (RectL{7, 13, 15, 22}));
        }
        if (c.bar) {
            ASSERT_EQ(p.scale_bar->rect, (RectL{338, 355, 51, 13}));
            ASSERT_EQ(p.scale_bar->label_ink, (RectL{337, 374, 50, 14}));
        }
        ASSERT_EQ(p.panel_texts.size(), c.ink.size());
        for (std::size_t k = 0; k < c.ink.size(); ++k) {
            EXPECT_EQ(p.panel_texts[k].ink, c.ink[k]) << k;
            EXPECT_EQ(p.panel_texts[k].panel, 0);
            EXPECT_EQ(p.panel_texts[k].font_size, 16);
            // The origin is the ink's less the box's offset from it.
            EXPECT_EQ(p.panel_texts[k].y, c.ink[k].y - 4) << k;
        }
    }
}

TEST(PanelTexts, TakeTheirSizeColourAndOutline) {
    FigureRequest r = grid(2, 1);
    r.label_color = "#ffff00";
    r.panel_texts = {{}, {PanelTextRequest{TextPlace::Top, "DAPI", TextSize{6, TextSize::Unit::pt}, "#00ff00", true},
                          PanelTextRequest{TextPlace::Bottom, "GFP", {}, {}, false}}};
    const FigurePlan p = plan(r, {std::nullopt, std::nullopt});
    ASSERT_EQ(p.panel_texts.size(), 2u);
    const TextPlan& a = p.panel_texts[0];
    EXPECT_EQ(a.panel, 1);
    EXPECT_EQ(a.font_size, 25);  // 6 pt at 300 DPI
    EXPECT_DOUBLE_EQ(a.pt, 6.0);
    EXPECT_EQ(a.fill, (Rgb{0, 255, 0}));
    EXPECT_EQ(a.outline, (Rgb{255, 255, 255}));
    EXPECT_EQ(a.outline_width, 1);
    // Centred in its cell (400..800), its outline in its ink.
    EXPECT_EQ(a.ink.x + a.ink.w / 2, 600);
    EXPECT_EQ(a.ink.w, 4 * 12 + 2);
    const TextPlan& b = p.panel_texts[1];
    EXPECT_EQ(b.fill, (Rgb{255, 255, 0}));  // the letters' colour
    EXPECT_EQ(b.outline_width, 0);
    // Its line, down to a descender's foot, ends a margin above the cell's edge.
    EXPECT_EQ(b.ink.y + b.ink.h + 16 / 4, 400 - 8);
}

TEST(PanelTexts, LetteringTooSmallForAJournalIsNamed) {
    FigureRequest r = grid(2, 1);
    r.print.width_mm = 89.0;
    r.header_size = TextSize{4, TextSize::Unit::pt};
    r.column_headers = {header(0, 0, "DAPI")};
    r.row_headers = {header(0, 0, "Control")};
    r.panel_texts = {{PanelTextRequest{TextPlace::Top, "10 min", TextSize{4.5, TextSize::Unit::pt}, {}, false},
                      PanelTextRequest{TextPlace::Bottom, "big enough", TextSize{6, TextSize::Unit::pt}, {}, false}}};
    const std::vector<std::string> w = print_warnings(plan(r, {std::nullopt, std::nullopt}));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "The column headers are 4 pt; journals ask for lettering of at least 5 pt.");
    EXPECT_EQ(w[1], "The row headers are 4 pt; journals ask for lettering of at least 5 pt.");
    EXPECT_EQ(w[2], "The text \u201c10 min\u201d on panel A is 4.5 pt; journals ask for lettering of at least 5 pt.");
    // The plan shows every size to whoever checks the figure.
    const FigurePlan p = plan(r, {std::nullopt, std::nullopt});
    EXPECT_DOUBLE_EQ(p.panel_texts[1].pt, 6.0);
}

TEST(PanelTexts, NoWordOfASplitChannelFigureCoversAnother) {
    // The figure of a paper, with the real fonts: three channels over two conditions at a
    // journal's width, a text in every panel, a bar on every one, bold lower-case letters.
    for (const FontFamily family : {FontFamily::DejaVuSans, FontFamily::LiberationSans}) {
        for (const bool turned : {true, false}) {
            SCOPED_TRACE(std::string(font_family_name(family)) + (turned ? ", turned" : ", level"));
            FigureRequest r = grid(3, 2);
            r.labels_shown = true;
            r.print.width_mm = 183.0;
            r.font = family;
            r.letter_style = LetterStyle::Lower;
            r.bold_letters = true;
            r.column_headers = {header(0, 0, "DAPI"), header(1, 1, "GFP"), header(2, 2, "Merge")};
            r.row_headers = {header(0, 0, "Control"), header(1, 1, "Treated")};
            r.row_headers_turned = turned;
            r.scale_bar_shown = true;
            r.scale_bar_all = true;
            r.scale_bar_label = "20 \u00b5m";
            const Sizes sizes(6, SizeI{512, 512});
            r.pixel_sizes_um = {0.65, 0.65, 0.65, 0.325, 0.325, 0.325};
            for (const char* t : {"DAPI", "GFP", "DAPI / GFP", "DAPI", "GFP", "DAPI / GFP"}) {
                r.panel_texts.push_back({{TextPlace::TopRight, t, {}, {}, false}, {TextPlace::BottomLeft, "10 min", {}, {}, true}});
            }
            const FigurePlan p = plan_figure(r, sizes, face_text_measurer());
            struct Ink {
                std::string what;
                RectL rect;
                int panel;  // -1: a header
            };
            std::vector<Ink> inks;
            for (const TextPlan& t : p.headers) inks.push_back({"header " + t.text, t.ink, -1});
            for (const TextPlan& t : p.panel_texts) inks.push_back({"text " + t.text, t.ink, t.panel});
            for (std::size_t i = 0; i < p.letters.size(); ++i) inks.push_back({"letter " + p.letters[i].text, p.letters[i].ink, static_cast<int>(i)});
            for (const ScaleBarPlan* b : scale_bars(p)) {
                inks.push_back({"bar", b->rect, b->panel});
                inks.push_back({"bar label", *b->label_ink, b->panel});
            }
            ASSERT_EQ(inks.size(), 5u + 12u + 6u + 12u);
            for (std::size_t a = 0; a < inks.size(); ++a) {
                for (std::size_t b = a + 1; b < inks.size(); ++b) {
                    EXPECT_FALSE(meets(inks[a].rect, inks[b].rect)) << inks[a].what << " and " << inks[b].what;
                }
                // Headers clear of every picture; the rest inside their own cell.
                for (std::size_t i = 0; i < p.panels.size(); ++i) {
                    const RectL& cell = p.panels[i].cell;
                    if (inks[a].panel == static_cast<int>(i)) {
                        EXPECT_TRUE(inks[a].rect.x >= cell.x && inks[a].rect.y >= cell.y &&
                                    inks[a].rect.x + inks[a].rect.w <= cell.x + cell.w &&
                                    inks[a].rect.y + inks[a].rect.h <= cell.y + cell.h)
                            << inks[a].what << " leaves its cell";
                    } else {
                        EXPECT_FALSE(meets(inks[a].rect, p.panels[i].box)) << inks[a].what << " on panel " << i;
                    }
                }
            }
        }
    }
}

TEST(ScaleBars, OnEveryCalibratedPanelEachAsLongAsItsOwnCalibrationSays) {
    // 20 µm on pictures of 0.1, 0.325 and 0.65 µm per pixel, each shown at its own scale:
    // 500 px in a 1000 px cell (x2), 1000 px (x1), 400 px (x2.5).
    FigureRequest r = grid(5, 1);
    r.scale_bar_shown = true;
    r.scale_bar_all = true;
    r.scale_bar_label = "20 \u00b5m";
    r.scale_bar_color = "#ff00ff";
    r.pixel_sizes_um = {0.1, 0.325, 0.65, std::nullopt};
    const Sizes sizes = {SizeI{500, 500}, SizeI{1000, 800}, SizeI{400, 400}, SizeI{300, 300}, std::nullopt};
    const FigurePlan p = plan(r, sizes);
    const std::vector<const ScaleBarPlan*> bars = scale_bars(p);
    ASSERT_EQ(bars.size(), 3u);
    const double exact[] = {20 / 0.1 * 2, 20 / 0.325, 20 / 0.65 * 2.5};
    const long long pixels[] = {400, 62, 77};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bars[k]->panel, static_cast<int>(k));
        EXPECT_TRUE(bars[k]->calibrated);
        EXPECT_NEAR(bars[k]->exact_length, exact[k], 1e-9);
        EXPECT_EQ(bars[k]->rect.w, pixels[k]);
        EXPECT_EQ(bars[k]->fill, (Rgb{255, 0, 255}));
        // In its own panel's corner, the label under it.
        const RectL& box = p.panels[k].box;
        EXPECT_EQ(bars[k]->rect.x + bars[k]->rect.w, box.x + box.w - 12);
        EXPECT_EQ(bars[k]->label, "20 \u00b5m");
    }
    // The picture without a pixel size gets none, and is named; the empty panel is not.
    EXPECT_EQ(p.unbarred_panels, std::vector<int>{3});
    EXPECT_TRUE(guessed_scale_bar_panels(p).empty());

    // Listed panels get a bar whether or not they are calibrated; an uncalibrated one is a guess.
    r.scale_bar_all = false;
    r.scale_bar_list = {3, 1};
    const FigurePlan listed = plan(r, sizes);
    const std::vector<const ScaleBarPlan*> two = scale_bars(listed);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->panel, 1);
    EXPECT_EQ(two[1]->panel, 3);
    EXPECT_FALSE(two[1]->calibrated);
    EXPECT_EQ(two[1]->rect.w, 51);  // the typed 50, both corners' pixels
    EXPECT_EQ(guessed_scale_bar_panels(listed), std::vector<int>{3});

    // A label that is no length: every picture gets the typed bar.
    r.scale_bar_all = true;
    r.scale_bar_label = "scale";
    EXPECT_EQ(scale_bars(plan(r, sizes)).size(), 4u);

    // A bar too long for every picture is refused, whichever panel it is on.
    r.scale_bar_label = "2 mm";
    const auto error = scale_bar_error(plan(r, sizes));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("panel A"), std::string::npos) << *error;

    // One too long for some pictures only (an enlarged detail) leaves them without a bar, named,
    // and the figure is made: 100 µm is 2000 px on A (shown at twice its size), 308 and 385 px on B and C.
    r.scale_bar_label = "100 \u00b5m";
    const FigurePlan some = plan(r, sizes);
    EXPECT_FALSE(scale_bar_error(some));
    ASSERT_EQ(scale_bars(some).size(), 2u);
    EXPECT_EQ(scale_bars(some)[0]->panel, 1);
    ASSERT_EQ(some.overlong_bars.size(), 1u);
    EXPECT_EQ(some.overlong_bars[0].panel, 0);
    EXPECT_EQ(some.overlong_bars[0].message,
              "Panel A has no scale bar: one of 100 \u00b5m would be 2000 pixels long, longer than its image, "
              "which is 1000 pixels wide.");
}

}  // namespace
}  // namespace velkaro
