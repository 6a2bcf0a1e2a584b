#include "velkaro/figure/cell_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkaro {
namespace {

TEST(CellShape, TextsReadAndWriteBack) {
    struct Case {
        const char* text;
        std::optional<CellShape> shape;
        const char* written;  // what cell_shape_text gives back
    };
    const Case cases[] = {
        {"square", CellShape::square(), "square"},
        {" Square ", CellShape::square(), "square"},
        {"1:1", CellShape::square(), "square"},
        {"3:3", CellShape::square(), "square"},
        {"4:3", CellShape::ratio(4, 3), "4:3"},
        {"8:6", CellShape::ratio(4, 3), "4:3"},
        {" 16 : 9 ", CellShape::ratio(16, 9), "16:9"},
        {"3:4", CellShape::ratio(3, 4), "3:4"},
        {"1.85:1", CellShape::ratio(37, 20), "37:20"},
        {"2.39:1", CellShape::ratio(239, 100), "239:100"},
        {"first", CellShape::first_picture(), "first"},
        {"As the first picture", CellShape::first_picture(), "first"},
        {"4:0", std::nullopt, ""},
        {"-4:3", std::nullopt, ""},
        {"4:3:2", std::nullopt, ""},
        {"1.2345:1", std::nullopt, ""},  // more than three decimals
        {"4x3", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"200000:1", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto shape = parse_cell_shape(c.text);
        ASSERT_EQ(shape, c.shape);
        if (shape) {
            EXPECT_EQ(cell_shape_text(*shape), c.written);
            EXPECT_EQ(parse_cell_shape(cell_shape_text(*shape)), shape);
        }
    }
    EXPECT_EQ(cell_shape_choice_text(CellShape::ratio(16, 9)), "16:9");
    EXPECT_EQ(cell_shape_choice_text(CellShape::first_picture()), "as the first picture");
    EXPECT_EQ(cell_shape_choice_text(CellShape::ratio(5, 4)), "5:4");
}

TEST(CellShape, CellsOfARatioAreTheSmallestThatHoldWhatTheyMust) {
    struct Case {
        long long w, h;              // ratio
        long long need_w, need_h;    // what the cell must hold
        long long width, height;     // the cell
    };
    const Case cases[] = {
        {1, 1, 1, 1, 400, 400},          // square: today's cell
        {1, 1, 4032, 3024, 4032, 4032},
        {1, 1, 97, 3000, 3000, 3000},
        {4, 3, 4032, 3024, 4032, 3024},  // a photo of the shape is the cell
        {4, 3, 1, 1, 400, 300},
        {4, 3, 100, 1000, 1333, 1000},   // 1333 x 3 / 4 = 999.75 rounds to 1000
        {3, 4, 1, 1, 300, 400},          // the longer side is the height
        {3, 4, 3024, 4032, 3024, 4032},
        {16, 9, 1, 1, 400, 225},
        {16, 9, 1, 1000, 1777, 1000},    // 1776 gives 999
        {37, 20, 1, 1, 400, 216},
        {2, 1, 401, 1, 401, 201},        // 200.5 rounds up
    };
    for (const Case& c : cases) {
        const auto [width, height] = smallest_cell(c.w, c.h, c.need_w, c.need_h, kMinNaturalCell);
        EXPECT_EQ(width, c.width) << c.w << ":" << c.h << " " << c.need_w << "x" << c.need_h;
        EXPECT_EQ(height, c.height) << c.w << ":" << c.h << " " << c.need_w << "x" << c.need_h;
        EXPECT_EQ(cell_height_for_width(width, c.w, c.h), height);
        // One pixel narrower would not do.
        const bool smaller_fits = width - 1 >= c.need_w && cell_height_for_width(width - 1, c.w, c.h) >= c.need_h &&
                                  std::max(width - 1, cell_height_for_width(width - 1, c.w, c.h)) >= kMinNaturalCell;
        EXPECT_FALSE(smaller_fits) << c.w << ":" << c.h;
    }
    EXPECT_EQ(cell_ratio(CellShape::first_picture(), std::make_pair(4032, 3024)), std::make_pair(4LL, 3LL));
    EXPECT_EQ(cell_ratio(CellShape::first_picture(), std::nullopt), std::make_pair(1LL, 1LL));
    // Sizes far beyond any figure neither overflow nor shrink.
    EXPECT_GE(cell_height_for_width(1LL << 50, 100000, 99999), (1LL << 50) / 2);
}

TEST(FigureLength, TextsPixelsAndLimits) {
    using U = FigureLength::Unit;
    struct Case {
        const char* text;
        std::optional<FigureLength> length;
        long long px_at_300;
    };
    const Case cases[] = {
        {"20", FigureLength{20, U::Px}, 20},
        {"20px", FigureLength{20, U::Px}, 20},
        {"2.6 PX", FigureLength{2.6, U::Px}, 3},
        {"2mm", FigureLength{2, U::Mm}, 24},       // 23.62
        {"0.2 cm", FigureLength{2, U::Mm}, 24},
        {"0.1in", FigureLength{2.54, U::Mm}, 30},
        {"6pt", FigureLength{6, U::Pt}, 25},
        {"0", FigureLength{0, U::Px}, 0},
        {"-0", FigureLength{0, U::Px}, 0},
        {"10000", FigureLength{10000, U::Px}, 10000},
        {"10001", std::nullopt, 0},
        {"101mm", std::nullopt, 0},
        {"-1", std::nullopt, 0},
        {"mm", std::nullopt, 0},
        {"2 furlongs", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto length = parse_figure_length(c.text);
        ASSERT_EQ(length.has_value(), c.length.has_value());
        if (!length) continue;
        EXPECT_EQ(length->unit, c.length->unit);
        EXPECT_DOUBLE_EQ(length->value, c.length->value);
        EXPECT_EQ(figure_length_pixels(*length, 300), c.px_at_300);
        EXPECT_EQ(parse_figure_length(figure_length_text(*length)), length);
    }
    EXPECT_EQ(figure_length_text({2, U::Mm}), "2mm");
    EXPECT_EQ(figure_length_text({0.5, U::Pt}), "0.5pt");
    EXPECT_EQ(figure_length_text({20, U::Px}), "20");
    EXPECT_EQ(figure_length_pixels({2, U::Mm}, 600), 47);
}

TEST(CellLines, AroundOrNone) {
    EXPECT_EQ(parse_cell_lines(" Around "), CellLines::Around);
    EXPECT_EQ(parse_cell_lines("NONE"), CellLines::None);
    EXPECT_EQ(parse_cell_lines("some"), std::nullopt);
    EXPECT_EQ(cell_lines_text(CellLines::None), "none");
    EXPECT_EQ(parse_cell_lines(cell_lines_text(CellLines::Around)), CellLines::Around);
}

TEST(CellSpans, PanelsOfAGridInReadingOrderOfTheirTopLeftCells) {
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<CellSpan> spans;
        std::vector<CellSpan> panels;
    };
    const Case cases[] = {
        {"no spans: every cell", 2, 2, {}, {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
        {"A over 2 x 2 of 3 x 2", 3, 2, {{0, 0, 2, 2}}, {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}}},
        {"A over 2 x 2 of 3 x 3", 3, 3, {{0, 0, 2, 2}},
         {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}}},
        {"a column on the right", 2, 3, {{1, 0, 1, 3}}, {{0, 0, 1, 1}, {1, 0, 1, 3}, {0, 1, 1, 1}, {0, 2, 1, 1}}},
        {"a row at the bottom, given out of order", 3, 2, {{0, 1, 3, 1}, {0, 0, 2, 1}},
         {{0, 0, 2, 1}, {2, 0, 1, 1}, {0, 1, 3, 1}}},
        {"cut to the grid", 2, 2, {{1, 0, 5, 5}}, {{0, 0, 1, 1}, {1, 0, 1, 2}, {0, 1, 1, 1}}},
        {"overlapping: the later one goes", 3, 1, {{0, 0, 2, 1}, {1, 0, 2, 1}}, {{0, 0, 2, 1}, {2, 0, 1, 1}}},
        {"outside, single and negative cells go", 2, 1, {{2, 0, 2, 1}, {0, 0, 1, 1}, {-1, 0, 2, 1}},
         {{0, 0, 1, 1}, {1, 0, 1, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid_panels(c.cols, c.rows, c.spans), c.panels) << c.name;
    }
}

TEST(CellSpans, LettersNameThePanelsAsTheyFall) {
    using LetterSpans = std::vector<std::pair<std::string, std::pair<int, int>>>;
    struct Case {
        const char* name;
        int cols, rows;
        LetterSpans letters;
        std::vector<CellSpan> spans;  // empty with error
        const char* error;            // part of the message, or nullptr
    };
    const Case cases[] = {
        {"A=2x2", 3, 2, {{"A", {2, 2}}}, {{0, 0, 2, 2}}, nullptr},
        {"B after a span is the cell beside it", 3, 3, {{"A", {2, 2}}, {"B", {1, 2}}}, {{0, 0, 2, 2}, {2, 0, 1, 2}}, nullptr},
        {"D lies in the last row", 3, 3, {{"A", {2, 2}}, {"D", {3, 1}}}, {{0, 0, 2, 2}, {0, 2, 3, 1}}, nullptr},
        {"1x1 is no span", 2, 2, {{"B", {1, 1}}}, {}, nullptr},
        {"past the grid", 2, 2, {{"B", {2, 1}}}, {}, "does not fit the 2 \u00d7 2 grid"},
        {"over another panel's cell", 3, 2, {{"B", {1, 2}}, {"D", {2, 1}}}, {}, "would cover a cell of another panel"},
        {"no such panel", 2, 2, {{"A", {2, 2}}, {"B", {1, 1}}}, {}, "panel B is not a panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            try {
                spans_of_letters(c.cols, c.rows, c.letters);
                ADD_FAILURE() << "no error";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(spans_of_letters(c.cols, c.rows, c.letters), c.spans);
        }
    }
}

}  // namespace
}  // namespace velkaro
