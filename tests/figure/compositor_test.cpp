#include "velkaro/figure/compositor.h"

#include <gtest/gtest.h>

#include <random>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/draw.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

// Colours are compared exactly, so a flat picture has to keep its colour through scaling. White
// and black are also what a request without colours of its own gives for background and lines.
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 200, 0};
const Rgb kBlue{0, 0, 255};

// The standard fixes the sequence mt19937 produces for a seed, so these pictures are the same on
// each run and platform. The cast keeps the low eight bits of each number.
RgbImage noise(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < img.byte_size(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
    return img;
}

// Settings that draw nothing but background, images and lines.
FigureRequest plain(int cols, int rows) {
    // Contents are left for the caller to add. The boundary lines stay on, so pixel counts must
    // allow for them.
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = false;
    r.scale_bar_shown = false;
    return r;
}

// The rectangle is half-open: x1 and y1 are one past the last pixel, and a negative value stands
// for the picture's edge. Nothing is clipped, so the other bounds must lie within the picture.
int count_color(const RgbImage& img, Rgb c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = img.width();
    if (y1 < 0) y1 = img.height();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += img.pixel(x, y) == c;
    return n;
}

// Which columns of row y have colour c.
std::vector<int> columns_of(const RgbImage& img, int y, Rgb c) {
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == c) out.push_back(x);
    return out;
}

// Like columns_of, but walks down column x. Both return ascending positions, so a result compares
// directly with a written list.
std::vector<int> rows_of(const RgbImage& img, int x, Rgb c) {
    std::vector<int> out;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == c) out.push_back(y);
    return out;
}

// A line of width w at position p starts at p - (w - 1) / 2 in whole numbers. Width 7 at 400
// covers 397 to 403; at the edges 0 and 800 only the part inside shows, 0 to 3 and 797 to 799. For
// widths 1 and 2 the line at 800 starts outside the figure and leaves no pixel.
TEST(ComposeFigure, LineCoverageAtSeveralWidths) {
    struct Case {
        std::string width_text;
        std::vector<int> covered;  // columns (and rows) of a 2 x 2 figure with cell 400
    };
    const Case cases[] = {
        {"1", {0, 400}},
        {"2", {0, 1, 400, 401}},
        {"7", {0, 1, 2, 3, 397, 398, 399, 400, 401, 402, 403, 797, 798, 799}},
    };
    for (const auto& c : cases) {
        FigureRequest r = plain(2, 2);
        r.boundary_width_text = c.width_text;
        r.boundary_color = "#ff0000";
        // Pictures of exactly the cell's size leave no background, so each pixel is either picture
        // or line.
        for (int i = 0; i < 4; ++i) r.contents.emplace_back(RgbImage(400, 400, kGreen));
        const RgbImage img = _compose_figure(std::move(r));
        ASSERT_EQ(img.width(), 800);
        ASSERT_EQ(img.height(), 800);
        // Row 0 and column 0 lie inside the top and left lines, so they must be red from end to
        // end.
        EXPECT_EQ(columns_of(img, 0, kRed).size(), 800u) << "lines run the whole figure";
        EXPECT_EQ(rows_of(img, 0, kRed).size(), 800u) << "lines run the whole figure";
        // Position 200 is the middle of the first cell, where only the lines running across the
        // scan are met.
        EXPECT_EQ(columns_of(img, 200, kRed), c.covered) << "width " << c.width_text;
        EXPECT_EQ(rows_of(img, 200, kRed), c.covered) << "width " << c.width_text;
        EXPECT_EQ(count_color(img, kGreen) + count_color(img, kRed), 800 * 800);
    }
}

// The background is read more strictly than in _hex_to_rgb: a leading blank is not trimmed, so "
// #ff0000" gives white. The short form and bad digits give white too.
TEST(ComposeFigure, BackgroundColourAndItsFallbacks) {
    struct Case {
        std::string text;
        Rgb expected;
    };
    const Case cases[] = {
        {"#ff0000", kRed}, {" #ff0000", kWhite}, {"#f00", kWhite}, {"#zz0000", kWhite},
        {"#0000FF", kBlue},
    };
    for (const auto& c : cases) {
        FigureRequest r = plain(2, 1);
        r.background_color = c.text;
        r.contents.emplace_back(RgbImage(20, 20, kGreen));
        // The second panel is empty so that its middle, (600, 200), shows bare background. The
        // first is enlarged from 20 x 20 to fill its cell and must hide the background there.
        r.contents.emplace_back(std::nullopt);
        const RgbImage img = _compose_figure(std::move(r));
        EXPECT_EQ(img.pixel(600, 200), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(img.pixel(200, 200), kGreen);
    }
}

// The scale is 400 / 97, about 4.12, so 50 rows become 206.2, cut to 206. The 194 spare rows split
// into 97 above and 97 below. The width comes out as 399, and half of the one spare column is cut
// to 0, which leaves it on the right.
TEST(ComposeFigure, EnlargedImageIsCentredInItsCell) {
    FigureRequest r = plain(1, 1);
    r.background_color = "#0000ff";
    r.contents.emplace_back(RgbImage(97, 50, kGreen));
    const RgbImage img = _compose_figure(std::move(r));
    ASSERT_EQ(img.width(), 400);
    // Inside the lines (2 px at the top and left), the image covers x 0..398 and y 97..302.
    EXPECT_EQ(count_color(img, kGreen, 2, 2, 400, 400), (399 - 2) * 206);
    EXPECT_EQ(img.pixel(200, 96), kBlue);
    EXPECT_EQ(img.pixel(200, 97), kGreen);
    EXPECT_EQ(img.pixel(200, 302), kGreen);
    EXPECT_EQ(img.pixel(200, 303), kBlue);
    EXPECT_EQ(img.pixel(398, 200), kGreen);
    EXPECT_EQ(img.pixel(399, 200), kBlue) << "399 wide: the last column stays background";
}

TEST(ComposeFigure, APanelEnlargedWithoutSmoothingShowsEverySourcePixelAsABlock) {
    // 100 x 120 in a 400 cell: three times; the panel beside it is smoothed as before.
    const RgbImage src = noise(100, 120, 9);
    FigureRequest r = plain(2, 1);
    r.boundary_width_text = "1";
    r.contents.emplace_back(src);
    r.contents.emplace_back(src);
    r.nearest = {true, false};
    FigureRequest smooth = r;
    smooth.nearest.clear();
    const RgbImage img = _compose_figure(std::move(r));
    const int x0 = (400 - 300) / 2, y0 = (400 - 360) / 2;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(img.pixel(x0 + x, y0 + y), src.pixel(x / 3, y / 3)) << x << "," << y;
    const RgbImage smoothed = _compose_figure(std::move(smooth));
    for (int y = 0; y < 400; ++y)
        ASSERT_TRUE(std::equal(img.row(y) + 3 * 401, img.row(y) + img.stride(), smoothed.row(y) + 3 * 401)) << y;
}

// The same figure built the slow, obvious way: fill, resample, paste, rectangles.
RgbImage reference_figure(const FigureRequest& r) {
    const FigurePlan plan = plan_figure(r, [](int, std::string_view) { return TextBox{}; });
    RgbImage canvas(static_cast<int>(plan.width), static_cast<int>(plan.height), plan.background);
    for (std::size_t i = 0; i < r.contents.size(); ++i) {
        if (!r.contents[i]) continue;
        const PanelPlan& p = plan.panels[i];
        const RgbImage scaled = resample_lanczos(*r.contents[i], static_cast<int>(p.box.w),
                                                 static_cast<int>(p.box.h));
        paste(canvas, scaled, static_cast<int>(p.box.x), static_cast<int>(p.box.y));
    }
    for (const auto& l : plan.vertical_lines)
        fill_rect(canvas, static_cast<int>(l.first), static_cast<int>(l.from), static_cast<int>(l.last),
                  static_cast<int>(l.to) - 1, plan.line_color);
    for (const auto& l : plan.horizontal_lines)
        fill_rect(canvas, static_cast<int>(l.from), static_cast<int>(l.first), static_cast<int>(l.to) - 1,
                  static_cast<int>(l.last), plan.line_color);
    return canvas;
}

TEST(ComposeFigure, MatchesAStraightforwardComposition) {
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<std::optional<RgbImage>> contents;
        CellShape shape = CellShape::square();
        int gap = 0, margin = 0;
        std::vector<CellSpan> spans = {};
    };
    std::vector<Case> cases;
    cases.push_back({"mixed sizes", 3, 2, {}});
    cases.back().contents.emplace_back(noise(450, 300, 1));
    cases.back().contents.emplace_back(std::nullopt);
    cases.back().contents.emplace_back(noise(97, 50, 2));
    cases.back().contents.emplace_back(noise(13, 401, 3));
    cases.back().contents.emplace_back(noise(450, 450, 4));
    cases.push_back({"more panels than cells", 2, 1, {}});
    for (unsigned k = 0; k < 4; ++k) cases.back().contents.emplace_back(noise(120, 80, 10 + k));
    cases.push_back({"fewer panels than cells", 3, 3, {}});
    cases.back().contents.emplace_back(std::nullopt);
    cases.back().contents.emplace_back(noise(64, 64, 20));
    cases.push_back({"16:9 cells, gap, margin and a span", 3, 2, {}, CellShape::ratio(16, 9), 11, 6, {{1, 0, 2, 2}}});
    cases.back().contents.emplace_back(noise(320, 180, 30));
    cases.back().contents.emplace_back(noise(700, 400, 31));
    cases.back().contents.emplace_back(noise(100, 300, 32));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = plain(c.cols, c.rows);
        r.cells.shape = c.shape;
        r.cells.gap = {static_cast<double>(c.gap)};
        r.cells.margin = {static_cast<double>(c.margin)};
        r.cells.spans = c.spans;
        r.background_color = "#336699";
        r.boundary_color = "#ffcc00";
        r.boundary_width_text = "3";
        r.contents = std::move(c.contents);
        const RgbImage expected = reference_figure(r);
        const RgbImage actual = _compose_figure(r);
        ASSERT_EQ(actual.width(), expected.width());
        ASSERT_EQ(actual.height(), expected.height());
        EXPECT_TRUE(actual == expected);
    }
}

TEST(ComposeFigure, PhotosOfTheCellShapeLeaveNoBackground) {
    struct Case {
        const char* name;
        CellShape shape;
        int w, h;  // the photos; the last one is half as large
        std::optional<double> width_mm;
    };
    const Case cases[] = {
        {"4:3 at natural size", CellShape::ratio(4, 3), 640, 480, std::nullopt},
        {"4:3 at 89 mm", CellShape::ratio(4, 3), 640, 480, 89.0},
        {"3:4 at 120 mm", CellShape::ratio(3, 4), 300, 400, 120.0},
        {"16:9 at natural size", CellShape::ratio(16, 9), 640, 360, std::nullopt},
        {"as the first picture", CellShape::first_picture(), 500, 310, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = plain(2, 2);
        r.cells.shape = c.shape;
        r.print.width_mm = c.width_mm;
        r.background_color = "#0000ff";
        r.boundary_color = "#ff0000";
        for (int i = 0; i < 3; ++i) r.contents.emplace_back(RgbImage(c.w, c.h, kGreen));
        r.contents.emplace_back(RgbImage(c.w / 2, c.h / 2, kGreen));
        const RgbImage img = _compose_figure(std::move(r));
        EXPECT_EQ(count_color(img, kBlue), 0);
        EXPECT_EQ(count_color(img, kGreen) + count_color(img, kRed), img.width() * img.height());
    }
}

TEST(ComposeFigure, GapsAndMarginAreBackgroundAndEachCellHasItsFrame) {
    FigureRequest r = plain(2, 1);
    r.cells.gap = {10, FigureLength::Unit::Px};
    r.cells.margin = {5, FigureLength::Unit::Px};
    r.background_color = "#0000ff";
    r.boundary_color = "#ff0000";
    r.boundary_width_text = "1";
    for (int i = 0; i < 2; ++i) r.contents.emplace_back(RgbImage(400, 400, kGreen));
    const RgbImage img = _compose_figure(std::move(r));
    ASSERT_EQ(img.width(), 5 + 400 + 10 + 400 + 5);
    ASSERT_EQ(img.height(), 410);
    // Along row 200: margin, frame, picture, frame (one past the cell), gap, frame, ...
    std::vector<int> red = columns_of(img, 200, kRed);
    EXPECT_EQ(red, (std::vector<int>{5, 405, 415, 815}));
    EXPECT_EQ(img.pixel(2, 200), kBlue);
    EXPECT_EQ(img.pixel(410, 200), kBlue);
    EXPECT_EQ(img.pixel(817, 200), kBlue);
    EXPECT_EQ(img.pixel(410, 5), kBlue) << "the top lines of the two cells do not meet across the gap";
    EXPECT_EQ(rows_of(img, 200, kRed), (std::vector<int>{5, 405}));
}

// The default bar is 50 long and 12 high, and its last column and row are drawn too, which makes
// 51 x 13 pixels.
TEST(ComposeFigure, ScaleBarCoversLengthPlusOneByHeightPlusOne) {
    FigureRequest r = plain(2, 2);
    r.label_color = "#ff0000";
    r.scale_bar_shown = true;
    r.scale_bar_label = "";
    r.scale_bar_corner = "br";
    r.contents.emplace_back(RgbImage(100, 50, kGreen));
    r.contents.resize(4);
    const RgbImage img = _compose_figure(std::move(r));
    EXPECT_EQ(count_color(img, kRed), 51 * 13);
    // The corner is that of the picture, not of the cell. The 100 x 50 picture becomes 400 x 200
    // and starts at y = 100; within it the bar lies at x = 400 - 12 - 50 = 338 and y = 200 - 12 -
    // 20 - 12 = 156, so at 256 in the figure.
    EXPECT_EQ(count_color(img, kRed, 338, 256, 389, 269), 51 * 13);
}

// Letters sit at the bottom right and the bar at the top left, so the red of one cannot be counted
// for the other. The bar's panel is chosen by its letter, "B".
TEST(ComposeFigure, ScaleBarLabelAndLettersAreDrawn) {
    FigureRequest r = plain(2, 1);
    r.labels_shown = true;
    r.label_corner = "br";
    r.label_color = "#ff0000";
    r.scale_bar_shown = true;
    r.scale_bar_panel = "B";
    r.scale_bar_corner = "tl";
    r.contents.emplace_back(RgbImage(400, 400, kGreen));
    r.contents.emplace_back(RgbImage(400, 400, kGreen));
    const RgbImage img = _compose_figure(std::move(r));
    // Letters end near the bottom-right corner of each cell, in the fill and outline colours.
    for (int cell_x : {0, 400}) {
        // Glyph shapes depend on the font, so only a minimum is asked for. The white can only be
        // the outline, the contrast colour for red, because green pictures cover the whole
        // background.
        EXPECT_GT(count_color(img, kRed, cell_x + 300, 300, cell_x + 400, 400), 20);
        EXPECT_GT(count_color(img, kWhite, cell_x + 300, 300, cell_x + 400, 400), 10);
    }
    // Bar at (412, 12), 51 x 13; its label under it, from y = 28 on.
    EXPECT_EQ(count_color(img, kRed, 412, 12, 463, 25), 51 * 13);
    EXPECT_GT(count_color(img, kRed, 400, 26, 560, 60), 10);
    // Red here would mean that the bar was put on the wrong panel or that a letter sat too high.
    EXPECT_EQ(count_color(img, kRed, 0, 0, 400, 300), 0) << "nothing on panel A's upper part";
}

// Real pixels, real font: one grey picture filling its cell, lines in the same grey, so every
// other pixel belongs to the letter or to the scale bar and its label. None may leave the cell;
// in the bottom corners the letter keeps 8 px and bar and label keep 12 px to the edge.
TEST(ComposeFigure, LetterAndScaleBarLabelStayInsideTheCellInEveryCorner) {
    const Rgb grey{128, 128, 128};
    // The picture is as large as the cell is meant to be, so it is not scaled and no background
    // shows at any of the three sizes.
    for (int cell : {400, 1000, 4032}) {
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            SCOPED_TRACE(std::to_string(cell) + " " + corner);
            const bool south = corner[0] == 'b';
            const bool east = corner[1] == 'r';
            // Letter and bar are drawn in separate figures, so the box of changed pixels belongs
            // to just one of them.
            for (bool letter : {true, false}) {
                FigureRequest r = plain(1, 1);
                r.boundary_color = "#808080";
                r.contents = {RgbImage(cell, cell, grey)};
                r.labels_shown = letter;
                r.label_corner = corner;
                r.scale_bar_shown = !letter;
                r.scale_bar_corner = corner;
                r.scale_bar_length_text = "50";
                const RgbImage fig = _compose_figure(r);
                // The box starts inside out, with its minimum at the far edge and its maximum at
                // -1, so the first differing pixel sets all four sides. If x1 is still -1
                // afterwards, nothing was drawn.
                int x0 = cell, y0 = cell, x1 = -1, y1 = -1;
                for (int y = 0; y < cell; ++y) {
                    for (int x = 0; x < cell; ++x) {
                        if (fig.pixel(x, y) == grey) continue;
                        x0 = std::min(x0, x), y0 = std::min(y0, y);
                        x1 = std::max(x1, x), y1 = std::max(y1, y);
                    }
                }
                ASSERT_GE(x1, 0) << "nothing drawn";
                // The drawn pixels lie within what the plan says they may touch...
                const FigurePlan plan = plan_figure(r, font_text_measurer());
                RectL ink;
                if (letter) {
                    ink = plan.letters.at(0).ink;
                } else {
                    // The bar and its label are joined into the smallest box around both: the
                    // least left and top, and the greatest right and bottom turned back into a
                    // width and height.
                    const ScaleBarPlan& b = plan.scale_bar.value();
                    const RectL& l = b.label_ink.value();
                    ink.x = std::min(b.rect.x, l.x);
                    ink.y = std::min(b.rect.y, l.y);
                    ink.w = std::max(b.rect.x + b.rect.w, l.x + l.w) - ink.x;
                    ink.h = std::max(b.rect.y + b.rect.h, l.y + l.h) - ink.y;
                }
                EXPECT_GE(x0, ink.x);
                EXPECT_GE(y0, ink.y);
                // x1 and y1 are the last pixels drawn, while x + w and y + h are one past the end,
                // hence "less than" here but "at most" against the cell.
                EXPECT_LT(x1, ink.x + ink.w);
                EXPECT_LT(y1, ink.y + ink.h);
                // ...which is inside the cell, and in the bottom corners `margin` above its edge.
                EXPECT_GE(ink.x, 0);
                EXPECT_GE(ink.y, 0);
                EXPECT_LE(ink.x + ink.w, cell);
                const int margin = letter ? 8 : 12;
                if (south) {
                    EXPECT_EQ(ink.y + ink.h, cell - margin);
                } else {
                    EXPECT_LE(ink.y + ink.h, cell);
                }
                if (east && !letter) {
                    // The extra 1 is the bar's last column: in a cell of 400 the bar covers 338 to
                    // 388, so its box ends at 389 = 400 - 12 + 1.
                    EXPECT_EQ(ink.x + ink.w, cell - margin + 1);
                }
            }
        }
    }
}

// The fourth panel would begin a second row at y = 400, just below a figure 400 high. Its picture
// and letter must neither enlarge the figure nor make drawing fail.
TEST(ComposeFigure, PanelsBeyondTheGridAreClippedAway) {
    FigureRequest r = plain(3, 1);
    r.labels_shown = true;
    for (int i = 0; i < 4; ++i) r.contents.emplace_back(RgbImage(400, 400, kGreen));
    const RgbImage img = _compose_figure(std::move(r));
    EXPECT_EQ(img.width(), 1200);
    EXPECT_EQ(img.height(), 400);
}

// With no picture to set it, the cell takes the smallest size, 400, which makes the figure 800
// wide. x = 400 lies on the middle line.
TEST(ComposeFigure, WithoutAnyImageGivesTheBareGrid) {
    FigureRequest r = plain(2, 2);
    r.contents.resize(4);
    const RgbImage img = _compose_figure(std::move(r));
    EXPECT_EQ(img.width(), 800);
    EXPECT_EQ(img.pixel(200, 200), kWhite);
    EXPECT_EQ(img.pixel(400, 200), kBlack);
}

// The need is width x height x 3 bytes: 4800 x 4800 x 3 = 69,120,000, or 65.9 MiB. The limit is
// one byte less, and the last check shows that a need equal to the limit still passes.
TEST(ComposeFigure, RefusesAFigureTooLargeForMemoryBeforeAllocating) {
    FigureRequest r = plain(12, 12);
    r.contents.emplace_back(RgbImage(1, 1, kGreen));
    try {
        _compose_figure(std::move(r), ComposeLimits{4800ULL * 4800 * 3 - 1});
        // FAIL() records the failure and returns from the test without throwing an ImageError, so
        // the catch below does not hide it.
        FAIL() << "expected ImageError";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(),
                     "The figure would be 4800 \u00d7 4800 pixels (65.9 MiB), too large for this "
                     "computer's memory.\nEvery cell of the 12 \u00d7 12 grid is 400 pixels "
                     "square, the smallest cell.\nUse fewer columns or rows.");
    }
    // A picture that sets the cell size is named, with its file when it has one.
    FigureRequest named = plain(3, 2);
    // The first picture is small and must not be blamed. The second sets the cell at 900, so the
    // figure is 3 * 900 by 2 * 900 pixels.
    named.contents.emplace_back(RgbImage(30, 20, kGreen));
    named.contents.emplace_back(RgbImage(900, 500, kGreen));
    // Names match contents by index, so the message must take the second one for panel B.
    named.content_names = {"/data/a.png", "/data/plate 2.tif"};
    try {
        _compose_figure(std::move(named), ComposeLimits{1000});
        FAIL() << "expected ImageError";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(),
                     "The figure would be 2700 \u00d7 1800 pixels (13.9 MiB), too large for this "
                     "computer's memory.\nEvery cell of the 3 \u00d7 2 grid is 900 pixels square "
                     "because panel B (/data/plate 2.tif) is 900 \u00d7 500 pixels.\nCrop or "
                     "shrink that picture, or use fewer columns or rows.");
    }
    FigureRequest exact = plain(1, 1);
    exact.contents.emplace_back(RgbImage(1, 1, kGreen));
    EXPECT_NO_THROW(_compose_figure(std::move(exact), ComposeLimits{400ULL * 400 * 3}));
}

// Calls the check directly, so the message has only its first sentence, with no grid or picture to
// explain the size. 48384 x 48384 x 3 bytes is about 6.5 GiB, and the unit changes from MiB to
// GiB.
TEST(ComposeFigure, SizeCheckNamesPixelsAndGibibytes) {
    try {
        check_figure_size(48384, 48384, ComposeLimits{1ULL << 30});
        FAIL() << "expected ImageError";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(),
                     "The figure would be 48384 \u00d7 48384 pixels (6.5 GiB), too large for this "
                     "computer's memory.");
    }
    // The byte limit is the largest possible here, so the refusal comes from the side itself:
    // 3,000,000,000 does not fit a signed 32-bit integer.
    EXPECT_THROW(check_figure_size(3'000'000'000LL, 1, ComposeLimits{~0ULL}), ImageError);
    // The default limit has to let an ordinary 2 x 2 figure of the smallest cells through, which
    // needs 1,920,000 bytes.
    EXPECT_NO_THROW(check_figure_size(800, 800, ComposeLimits{}));
    EXPECT_GT(default_max_figure_bytes(), 0u);
}

}  // namespace
}  // namespace velkaro
