// The words on a figure beyond its letters: the vocabulary of headers over the grid's columns
// and beside its rows, of texts on a panel at one of nine places, of the letters' journal styles
// and of text sizes, as the plan takes them. Text is read here where it enters (a field, a file,
// a flag); what does not read is none, and the caller keeps its default.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

// The panel letters as journals ask for them: A, a, (a), A.
enum class LetterStyle : std::uint8_t { Upper, Lower, Parenthesised, Dotted };
inline constexpr std::array<LetterStyle, 4> kLetterStyles = {LetterStyle::Upper, LetterStyle::Lower,
                                                             LetterStyle::Parenthesised, LetterStyle::Dotted};
// "A", "a", "(a)", "A.": as shown, saved and given on the command line.
std::string_view letter_style_name(LetterStyle style);
// One of the four names exactly, blanks around it ignored.
std::optional<LetterStyle> letter_style_of(std::string_view text);
// The letter of panel `index` (_panel_label) in the style: "B", "b", "(b)", "B.".
std::string styled_letter(int index, LetterStyle style);

// Where a text sits in its panel's cell.
enum class TextPlace : std::uint8_t { TopLeft, Top, TopRight, Left, Centre, Right, BottomLeft, Bottom, BottomRight };
inline constexpr std::array<TextPlace, 9> kTextPlaces = {
    TextPlace::TopLeft, TextPlace::Top,        TextPlace::TopRight, TextPlace::Left,        TextPlace::Centre,
    TextPlace::Right,   TextPlace::BottomLeft, TextPlace::Bottom,   TextPlace::BottomRight};
// "top-left", "top", "top-right", "left", "centre", "right", "bottom-left", "bottom",
// "bottom-right": as saved and given on the command line.
std::string_view text_place_name(TextPlace place);
// Those names in any case, also with a blank or nothing for the dash ("Bottom left",
// "topright") and "center"; none for anything else.
std::optional<TextPlace> text_place_of(std::string_view text);
// -1, 0 or 1: the place's column (left, middle, right) and row (top, middle, bottom).
int place_column(TextPlace place);
int place_row(TextPlace place);

// A text's size with its unit: points (which at the natural size come to pixels at the DPI) or
// pixels (which at a print width come to points at the DPI).
struct TextSize {
    enum class Unit : std::uint8_t { pt, px };
    double value = 0;
    Unit unit = Unit::pt;
    friend bool operator==(const TextSize&, const TextSize&) = default;
};
inline constexpr double kMaxTextPx = 2000;
// "8pt", "8 pt", "8" (points), "40px", "40 px": points above 0 and up to kMaxPrintPt, pixels
// from 1 to kMaxTextPx; none for anything else.
std::optional<TextSize> parse_text_size(std::string_view text);
// "8pt", "40px": as saved; parse_text_size reads it back.
std::string text_size_text(const TextSize& size);
// Whole pixels the raster draws the size at (points rounded at the DPI, at least 1), and the
// size in points at full precision.
int text_size_pixels(const TextSize& size, int dpi);
double text_size_points(const TextSize& size, int dpi);

// A run of columns or rows, counted from 0, first <= last.
struct GridSpan {
    int first = 0;
    int last = 0;
    friend bool operator==(const GridSpan&, const GridSpan&) = default;
};
// "2" or "2-3" (counted from 1, as the user counts them; blanks allowed around the numbers),
// each from 1 to kMaxGridSpan and the first no later than the last; none for anything else.
inline constexpr int kMaxGridSpan = 12;
std::optional<GridSpan> parse_grid_span(std::string_view text);
// "2", "2-3": as saved.
std::string grid_span_text(const GridSpan& span);

// A header over a run of columns, or beside a run of rows.
struct HeaderText {
    GridSpan span;
    std::string text;
    friend bool operator==(const HeaderText&, const HeaderText&) = default;
};

// "2-3=Merge": a span and its text (the text may hold any character, "=" too); none when the
// span does not read or nothing stands before "=".
std::optional<HeaderText> parse_header_text(std::string_view text);

// A text on one panel as the plan takes it: placeholders already filled.
struct PanelTextRequest {
    TextPlace place = TextPlace::BottomLeft;
    std::string text;
    std::optional<TextSize> size;  // none: the scale bar label's size
    std::string color;             // "#rrggbb"; empty: the letters' colour
    bool outline = false;          // the letters' contrasting outline
    friend bool operator==(const PanelTextRequest&, const PanelTextRequest&) = default;
};

}  // namespace velkaro
