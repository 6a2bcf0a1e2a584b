// The settings document: every setting of the program except images, crops and the dragged scale
// bar position, as one JSON object of 17 keys, and the 5 keys of the print size after them when
// the figure is not at its natural size with the default point sizes, then each key of the
// figure's words (headers, letter style, font, bar panels) that is not at its default.
//
// Writing: the app collects its fields into LayoutFieldValues, layout_settings_from_fields()
// applies the writing rules, save_settings_file() writes the exact text form.
// Reading: load_settings_file() gives the object (or nothing for an unusable file),
// read_layout_settings() coerces every key, so values inside an object never fail a load.
#pragma once

#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "velkaro/figure/cell_layout.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/text.h"
#include "velkaro/files/settings_files.h"
#include "velkaro/base/value.h"

namespace velkaro {

// The keys in the order in which a document lists them.
inline constexpr std::array<std::string_view, 17> SETTINGS_KEYS = {
    "window_geometry",
    "cols",
    "rows",
    "boundary_color",
    "boundary_width",
    "background_color",
    "labels_visible",
    "label_color",
    "label_corner",
    "scale_bar_enabled",
    "scale_bar_panel",
    "scale_bar_length",
    "scale_bar_height",
    "scale_bar_label",
    "scale_bar_corner",
    "export_format",
    "export_dpi",  // added later: documents without it read as 300
};

// The print size, after the keys above; written only when it differs from the natural size
// with the default point sizes, so documents of that figure stay as they were. Missing keys
// read as the natural size and the defaults. After them, only when a journal preset was chosen,
// "journal": its name.
inline constexpr std::array<std::string_view, 5> PRINT_SIZE_KEYS = {
    "figure_width_mm",          // null for the natural size
    "letter_size_pt",
    "scale_bar_label_size_pt",
    "scale_bar_thickness_pt",
    "boundary_width_pt",
};
inline constexpr std::string_view kJournalKey = "journal";

// The words of the figure, after those; each written only when it is not its default, so
// documents of figures without them stay as they were. Missing keys read as the defaults.
//   column_headers, row_headers: [{"columns": "2-3", "text": "Merge"}, …] ("rows" for rows);
//   row_headers_turned: false for level row headers; header_size: "8pt" or "40px";
//   header_color, scale_bar_color: "#rrggbb"; header_bold, bold_letters: true;
//   letter_style: "a", "(a)" or "A."; font: "Liberation Sans"; scale_bar_panels: "all" or
//   "A,C".
inline constexpr std::array<std::string_view, 11> WORDS_KEYS = {
    "column_headers", "row_headers",  "row_headers_turned", "header_size",      "header_color",
    "header_bold",    "letter_style", "bold_letters",       "font",             "scale_bar_panels",
    "scale_bar_color",
};

// The cells: their shape, gap and margin, the lines around them and the panels over several
// cells, after the keys above; written only when one of them differs from square cells without
// gap, margin or spans and with lines, so documents of such figures stay as they were. Missing
// or unusable keys read as those defaults.
inline constexpr std::array<std::string_view, 5> CELL_KEYS = {
    "cell_shape",   // "square", "first" or "W:H"
    "cell_gap",     // a number of pixels, or a text with px, pt or mm ("2mm")
    "cell_margin",  // the same
    "cell_lines",   // "around" or "none"
    "cell_spans",   // [{"col": 0, "row": 0, "cols": 2, "rows": 2}, …], counted from 0
};

// The default of each key: what takes the place of a missing or unusable value.
inline constexpr int kDefaultCols = 2;
inline constexpr int kDefaultRows = 2;
inline constexpr std::string_view kDefaultBoundaryColor = "#000000";
inline constexpr std::string_view kDefaultBoundaryWidth = "2";
inline constexpr std::string_view kDefaultBackgroundColor = "#ffffff";
inline constexpr bool kDefaultLabelsVisible = true;
inline constexpr std::string_view kDefaultLabelColor = "#000000";
inline constexpr std::string_view kDefaultLabelCorner = "Top-left";
inline constexpr bool kDefaultScaleBarEnabled = false;
inline constexpr std::string_view kDefaultScaleBarPanel = "A";
inline constexpr std::string_view kDefaultScaleBarLength = "50";
inline constexpr std::string_view kDefaultScaleBarHeight = "12";
inline constexpr std::string_view kDefaultScaleBarLabel = "10 \xc2\xb5m";  // 10 µm
inline constexpr std::string_view kDefaultScaleBarCorner = "Bottom-right";
inline constexpr std::string_view kDefaultExportFormat = "PNG";
inline constexpr int kDefaultExportDpiSetting = 300;
inline constexpr std::string_view kDefaultHeaderColor = "#000000";

// The figure's words as a document holds them (see WORDS_KEYS); the defaults are none of them.
struct LayoutWords {
    std::vector<HeaderText> column_headers;
    std::vector<HeaderText> row_headers;
    bool row_headers_turned = true;
    std::optional<TextSize> header_size;
    std::string header_color{kDefaultHeaderColor};
    bool header_bold = false;
    LetterStyle letter_style = LetterStyle::Upper;
    bool bold_letters = false;
    FontFamily font = FontFamily::DejaVuSans;
    // Not checked against the grid here, as scale_bar_panel; empty: the one panel.
    std::string scale_bar_panels;
    std::string scale_bar_color;  // empty: the label colour
    friend bool operator==(const LayoutWords&, const LayoutWords&) = default;
};

// The 17 values of a document, already coerced. A default-constructed LayoutSettings is the
// program's initial state (and what the empty object {} reads as).
struct LayoutSettings {
    // Kept as found: it counts as a saved geometry only when it is a valid geometry string
    // (is_valid_geometry in geometry.h), and a geometry file, when present, wins over it.
    // Written as its text when it is a string, as "" otherwise.
    Value window_geometry;
    int cols = kDefaultCols;
    int rows = kDefaultRows;
    std::string boundary_color{kDefaultBoundaryColor};
    std::string boundary_width{kDefaultBoundaryWidth};  // not checked to be a number
    std::string background_color{kDefaultBackgroundColor};
    bool labels_visible = kDefaultLabelsVisible;
    std::string label_color{kDefaultLabelColor};
    std::string label_corner{kDefaultLabelCorner};
    bool scale_bar_enabled = kDefaultScaleBarEnabled;
    // Not checked against the grid here: a letter that names no panel becomes "A" in the app.
    std::string scale_bar_panel{kDefaultScaleBarPanel};
    std::string scale_bar_length{kDefaultScaleBarLength};  // not checked to be a number
    std::string scale_bar_height{kDefaultScaleBarHeight};  // not checked to be a number
    std::string scale_bar_label{kDefaultScaleBarLabel};
    std::string scale_bar_corner{kDefaultScaleBarCorner};
    std::string export_format{kDefaultExportFormat};  // one of _EXPORT_FORMATS
    int export_dpi = kDefaultExportDpiSetting;          // 1 to 10000
    PrintSettings print;                                // natural size by default
    CellLayout cells;                                   // square cells without gaps by default
    LayoutWords words;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};

// Reads each key of a document by its coercion; a missing key, null, or a value of the wrong
// type or form takes the key's default. Anything but an object reads as the empty object.
//   cols, rows: _parse_layout_dim (default 2); colours: "#" plus at least three characters,
//   trimmed, else the default; texts: _nonempty_str; truth values: _coerce_bool_setting;
//   corners: _corner_from_settings; export_format: one of _EXPORT_FORMATS; export_dpi: a
//   whole number 1 to 10000 (a number or its text), else 300; figure_width_mm: 20 to 500 (a
//   number, or a text with mm, cm or in), else the natural size; the sizes in points: above 0
//   and up to 100 (a number, or a text with or without pt), else their defaults.
LayoutSettings read_layout_settings(const Value& object);

// The values of the app's fields at the moment a document is written, before the writing rules.
// Text fields hold what the read rule gave (typed text, blanks included, or the stored value);
// a null Value counts as missing and gives the key's default.
struct LayoutFieldValues {
    // The recorded geometry when set and not empty, otherwise the window's current geometry.
    std::string window_geometry;
    Value cols;  // the Cols field (text or number), parsed to 1..12
    Value rows;
    std::string boundary_color{kDefaultBoundaryColor};  // written unchanged
    Value boundary_width;
    Value background_color;
    bool labels_visible = kDefaultLabelsVisible;
    std::string label_color{kDefaultLabelColor};  // written unchanged
    Value label_corner;
    bool scale_bar_enabled = kDefaultScaleBarEnabled;
    Value scale_bar_panel;
    Value scale_bar_length;
    Value scale_bar_height;
    Value scale_bar_label;
    Value scale_bar_corner;
    Value export_format;
    Value export_dpi;  // the DPI field's text
    PrintSettings print;  // already coerced where it was set
    CellLayout cells;     // the same; spans are cut to the grid of cols and rows
    LayoutWords words;    // already coerced where they were set
};

// Applies the writing rules: non-empty text with each key's default, corner labels only,
// counts 1..12, the export format normalised. A written document therefore never holds an empty
// text (but for the two colours written unchanged), a count outside 1..12, a corner that is not
// a corner label or an export format other than the three names.
LayoutSettings layout_settings_from_fields(const LayoutFieldValues& fields);

// The document as a JSON object (for tests and for applying it in the app).
Value layout_settings_to_value(const LayoutSettings& s);

// The exact text of a written document: "{", one "  \"key\": value" line per key in the order of
// SETTINGS_KEYS with commas, "}", platform line ends, no line end after the brace. Plain ASCII:
// see json_ascii_string.
std::string settings_document_text(const LayoutSettings& s);

// A JSON string literal of UTF-8 text in plain ASCII: \" \\ \n \r \t \b \f, every other character
// outside blank..tilde as \u00XX (lower-case hex), beyond U+FFFF as a surrogate pair. A byte
// that is not part of well-formed UTF-8 is written as \ufffd, the replacement character.
std::string json_ascii_string(std::string_view utf8);

// The largest settings file that is read, and the deepest nesting of lists and objects in it.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;
inline constexpr int kMaxSettingsNesting = 512;

// Reads a settings file. Gives the top-level object, or nothing (with a short reason) when the
// file is missing, not a regular file, unreadable, larger than kMaxSettingsFileBytes, starts with
// a byte-order mark, is not UTF-8, nests deeper than kMaxSettingsNesting, is not JSON (an empty
// file included) or holds anything but an object. Never throws. Of duplicate keys the last wins.
std::optional<Value> load_settings_file(const std::string& path, std::string* reason = nullptr);

// Writes the document to path: creates the parent directories, writes a temporary file beside
// it and renames it over path, so a failure never leaves a half-written or lost file. A path that
// is a symbolic link keeps the link; the linked file is replaced.
// Throws WriteError on any failure; callers decide whether to report it.
void save_settings_file(const std::string& path, const LayoutSettings& s);

}  // namespace velkaro
