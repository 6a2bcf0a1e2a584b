// The figure's print size: its natural size (the cell follows the largest picture, sizes in
// pixels) or a width in millimetres at the export DPI, with lettering, bar and lines in points.
// Pure values and functions; text is read here once, where it enters.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

inline constexpr double kMinPrintWidthMm = 20.0;
inline constexpr double kMaxPrintWidthMm = 500.0;
// Single column, one and a half columns, two columns of a journal page.
inline constexpr std::array<double, 3> kPrintWidthPresetsMm = {89.0, 120.0, 183.0};

inline constexpr double kDefaultLetterPt = 8.0;
inline constexpr double kDefaultLabelPt = 6.0;
inline constexpr double kDefaultBarThicknessPt = 2.0;
inline constexpr double kDefaultLineWidthPt = 0.5;
// Sizes in points above 0 and up to this; anything else takes the default.
inline constexpr double kMaxPrintPt = 100.0;

// Margins and gaps at print size, in points (about the natural pixels at 300 DPI).
inline constexpr double kLetterMarginPt = 2.0;  // letter to cell edge
inline constexpr double kBarMarginPt = 3.0;     // bar to panel box edge
inline constexpr double kLabelGapPt = 1.0;      // bar to its label
inline constexpr double kLabelStripPt = 5.0;    // least room kept under the bar
inline constexpr double kHeaderRulePt = 0.5;    // the rule under a header that spans

// What a journal asks for at least.
inline constexpr double kMinLetteringPt = 5.0;
inline constexpr double kMinLinePt = 0.25;
inline constexpr double kMaxEnlargement = 2.0;

struct PrintSettings {
    // None: natural size. Otherwise kMinPrintWidthMm..kMaxPrintWidthMm.
    std::optional<double> width_mm;
    double letter_pt = kDefaultLetterPt;
    double label_pt = kDefaultLabelPt;
    double bar_thickness_pt = kDefaultBarThicknessPt;
    double line_width_pt = kDefaultLineWidthPt;
    // The journal preset the width was chosen from ("nature-2col"), whose rules the figure
    // check applies; empty when none was.
    std::string journal;

    bool natural() const { return !width_mm.has_value(); }
    friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};

// round(mm / 25.4 x dpi), at least 1.
long long print_width_pixels(double width_mm, int dpi);
// max(1, round(pt / 72 x dpi)).
int points_to_pixels(double pt, int dpi);
// Figure pixels of a size in points at full precision, to a billionth of a pixel: sizes converted
// from pixels to points and back come out whole again.
double exact_pixels(double pt, int dpi);
// Pixels at dpi as points and millimetres, at full precision.
double pixels_to_points(double px, int dpi);
double pixels_to_mm(double px, int dpi);

// A length with a unit, as millimetres: "183mm", "183 mm", "18.3cm", "7.2in", "7.2 inch"; a
// number alone is millimetres. Nothing for any other text (no range check).
std::optional<double> parse_length_mm(std::string_view text);
// A size in points: "8pt", "8 pt" or "8". Nothing for any other text (no range check).
std::optional<double> parse_points(std::string_view text);

// A width within kMinPrintWidthMm..kMaxPrintWidthMm, and a size in points above 0 and up to
// kMaxPrintPt; anything else is nothing.
std::optional<double> usable_print_width_mm(std::optional<double> mm);
std::optional<double> usable_points(std::optional<double> pt);
// Each value usable: an unusable width gives the natural size, an unusable size its default;
// the natural size has no journal.
PrintSettings usable_print_settings(PrintSettings p);

// "183 × 122 mm, 2160 × 1440 px at 300 DPI": a figure of width x height pixels printed at dpi.
// Millimetres are rounded to whole ones.
std::string figure_size_text(long long width, long long height, int dpi);
// The same for a figure at its natural size, pixels first: "8064 × 8064 px, 683 × 683 mm at
// 300 DPI".
std::string natural_size_text(long long width, long long height, int dpi);

// The choices of the figure size control, as shown: natural size, then one per preset width.
inline constexpr std::string_view kNaturalSizeChoice = "Natural size";
inline constexpr std::array<std::string_view, 3> kPrintWidthPresetChoices = {
    "89 mm (1 column)", "120 mm (1.5 columns)", "183 mm (2 columns)"};

// A width as the size control shows it: "183 mm", "182.88 mm" (at most two decimals).
std::string print_width_text(double mm);
// A size in points as its field shows it, without the unit: "8", "0.5", "0.25".
std::string points_text(double pt);

// The figure size as typed into the size control. Its choices by their text, "natural" for
// the natural size; the text print_width_text shows for `current` is `current`, at full
// precision; a length as parse_length_mm reads it, brought into 20..500 mm; anything else
// (blank included) keeps `current`.
std::optional<double> entered_print_width_mm(std::string_view text, std::optional<double> current);
// A size in points as typed into one of the point fields: the size when usable, else
// `fallback` (the field's default).
double entered_points(std::string_view text, double fallback);

// The name of a change of the print size for Undo and Redo: "Change figure width to 183 mm",
// "Change figure size to natural size", "Change letter size to 8 pt", …; empty when equal.
std::string describe_print_change(const PrintSettings& before, const PrintSettings& after);

}  // namespace velkaro
