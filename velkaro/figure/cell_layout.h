// How the grid's cells are shaped, spaced and merged: the cell shape, the gap between cells and
// the margin around them, whether lines frame each cell, and the panels that cover several
// cells. Pure values and functions over whole numbers; text is read here once, where it enters.
//
// Square cells without gap, margin or spans are the figure as it always was: every rule below
// gives exactly the old cell and places for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkaro {

// The shape every cell of the grid has.
struct CellShape {
    enum class Kind { Square, Ratio, FirstPicture };
    Kind kind = Kind::Square;
    // Of a ratio: width and height in lowest terms, each 1..kMaxRatioTerm, never 1:1 (that is
    // Square).
    int w = 1;
    int h = 1;

    static CellShape square() { return {}; }
    static CellShape first_picture() { return {Kind::FirstPicture, 1, 1}; }
    // w:h in lowest terms; 1:1 is Square. Terms outside 1..kMaxRatioTerm give Square.
    static CellShape ratio(long long w, long long h);

    bool is_square() const { return kind == Kind::Square; }
    friend bool operator==(const CellShape&, const CellShape&) = default;
};

inline constexpr int kMaxRatioTerm = 100000;
// The longer side of a cell at natural size is never below this.
inline constexpr long long kMinNaturalCell = 400;

// The shape as typed or stored: "square" or "1:1"; "first" or "as the first picture"; "W:H"
// with W and H numbers above 0 (up to three decimals, "1.85:1"), blanks allowed around them.
// Any case. None for anything else.
std::optional<CellShape> parse_cell_shape(std::string_view text);
// "square", "first", "4:3": the form files and flags use, read back by parse_cell_shape.
std::string cell_shape_text(const CellShape& shape);

// The window's choices, in order, as shown; a typed W:H stands beside them.
inline constexpr std::string_view kFirstPictureChoice = "as the first picture";
std::vector<std::pair<std::string, CellShape>> cell_shape_choices();
// The text the window shows for a shape: a choice's text, or "W:H".
std::string cell_shape_choice_text(const CellShape& shape);

// The width:height a shape gives the cells, in lowest terms; the first picture's size is its
// region's (none without a picture: square).
std::pair<long long, long long> cell_ratio(const CellShape& shape, std::optional<std::pair<int, int>> first_picture);

// floor(a x b / c) for a, b >= 0 and c > 0: exact while a x b fits in 64 bits, else as close
// as a long double comes (sizes far beyond any figure that can be made).
long long mul_div(long long a, long long b, long long c);
// a x b <= c x d for factors >= 0, by the same rule.
bool product_at_most(long long a, long long b, long long c, long long d);

// The height of a cell `width` pixels wide at width:height w:h: rounded to the nearest whole
// pixel, at least 1. 1:1 gives the width itself.
long long cell_height_for_width(long long width, long long w, long long h);

// The smallest cell of ratio w:h that is at least need_w wide and need_h high and whose longer
// side is at least min_long: (width, height).
std::pair<long long, long long> smallest_cell(long long w, long long h, long long need_w, long long need_h,
                                              long long min_long);

// A gap or margin: a number of pixels, points or millimetres.
struct FigureLength {
    enum class Unit { Px, Pt, Mm };
    double value = 0;
    Unit unit = Unit::Px;

    bool is_zero() const { return value == 0; }
    friend bool operator==(const FigureLength&, const FigureLength&) = default;
};

// Beyond these a gap or margin is not usable: 10000 px, 100 mm, or its points.
inline constexpr double kMaxLengthPx = 10000;
inline constexpr double kMaxLengthMm = 100;

// "20", "20px", "2mm", "0.2 cm", "0.1in", "6pt": any case, blanks allowed; a number alone is
// pixels; cm and in are kept as millimetres. At least 0 and within the limits above; none for
// anything else.
std::optional<FigureLength> parse_figure_length(std::string_view text);
// "20", "2mm", "6pt": the form files and flags use, read back by parse_figure_length.
std::string figure_length_text(const FigureLength& length);
// The length in figure pixels at dpi, at full precision: points and millimetres converted;
// never below 0.
double figure_length_exact_pixels(const FigureLength& length, int dpi);
// The same rounded to the nearest whole pixel.
long long figure_length_pixels(const FigureLength& length, int dpi);

// Whether each cell is framed by the boundary lines, or none are drawn.
enum class CellLines { Around, None };
// "around" or "none", any case, blanks allowed; none for anything else.
std::optional<CellLines> parse_cell_lines(std::string_view text);
std::string_view cell_lines_text(CellLines lines);

// A panel that covers a rectangle of cells: its top-left cell (column, row, from 0) and how
// many columns and rows it covers.
struct CellSpan {
    int col = 0;
    int row = 0;
    int cols = 1;
    int rows = 1;
    friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

// Everything about the cells that a layout keeps, as one value.
struct CellLayout {
    CellShape shape;
    FigureLength gap;
    FigureLength margin;
    CellLines lines = CellLines::Around;
    std::vector<CellSpan> spans;

    // Square cells touching each other, framed by lines, no spans: the figure as it always was.
    bool is_default() const { return *this == CellLayout{}; }
    friend bool operator==(const CellLayout&, const CellLayout&) = default;
};

// The spans a cols x rows grid can hold, in reading order of their top-left cells: each one
// cut to the grid; one whose top-left cell lies outside it, one that meets a cell of an earlier
// span, and single cells dropped. Never fails.
std::vector<CellSpan> usable_spans(int cols, int rows, std::vector<CellSpan> spans);

// The panels of a cols x rows grid with these spans (made usable first), in panel order: the
// reading order of their top-left cells. A cell under a span is no panel of its own; every
// other cell is a panel of one cell.
std::vector<CellSpan> grid_panels(int cols, int rows, const std::vector<CellSpan>& spans);

// The spans that panel letters give on a cols x rows grid: letter_spans[k] = (letter, columns,
// rows), each applied in reading order as the letters fall. Throws std::invalid_argument naming
// the first that names no panel or does not fit (past the grid, or over a cell another panel
// has).
std::vector<CellSpan> spans_of_letters(int cols, int rows,
                                       const std::vector<std::pair<std::string, std::pair<int, int>>>& letter_spans);

}  // namespace velkaro
