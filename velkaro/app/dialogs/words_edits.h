// What the windows for the figure's words edit, and the plain rules that read what was typed
// into them: the headers over the columns and beside the rows ("Headers…"), a panel's texts
// ("Add text…") and the places they stand at, as the window names them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/state/figure.h"

namespace velkaro {

// The settings "Headers…" edits.
struct HeaderSettings {
    std::vector<HeaderText> column_headers;
    std::vector<HeaderText> row_headers;
    bool row_headers_turned = true;
    std::optional<TextSize> header_size;  // none: the letters' size
    std::string header_color;             // as the figure keeps it
    bool header_bold = false;
    friend bool operator==(const HeaderSettings&, const HeaderSettings&) = default;
};
HeaderSettings header_settings_of(const FigureSettings& s);
// The settings with these headers (their colour entering as every ink colour does).
FigureSettings with_header_settings(FigureSettings s, const HeaderSettings& h);

// One row of a headers table as typed: the columns (or rows) it stands over, "2" or "2-3", and
// its text.
struct HeaderRow {
    std::string span;
    std::string text;
    friend bool operator==(const HeaderRow&, const HeaderRow&) = default;
};
// The rows a table starts with: every header, and an empty row for each column (or row) of the
// grid's `count` that no header covers, in the order of their first column.
std::vector<HeaderRow> header_rows_of(const std::vector<HeaderText>& headers, int count);
// The headers of a table's rows, blanks around each text trimmed and rows without text left
// out, in the order of their first column; or, in `error`, why they cannot be: a span that does
// not read, one beyond the grid's `count` columns (rows), or two that overlap.
struct HeaderRowsRead {
    std::vector<HeaderText> headers;
    std::string error;
};
HeaderRowsRead read_header_rows(const std::vector<HeaderRow>& rows, int count, bool columns);

// A text size as typed into a field: empty is none (the size of `fallback_words`); otherwise
// parse_text_size, and `error` says what to write when it does not read.
struct TextSizeRead {
    std::optional<TextSize> size;
    std::string error;
};
TextSizeRead read_text_size_field(std::string_view text, std::string_view fallback_words);

// "Top-left", "Top", …, "Bottom-right": a place as the window shows it.
std::string text_place_label(TextPlace place);
// "Bottom-left: 10 min": one of a panel's texts in a menu, its text cut to a few words.
std::string panel_text_entry(const PanelText& t);

// What a panel's text dialog needs besides the text: the panel's way of filling placeholders
// (for the line that shows what the panel will say) and the letters' colour (the default).
struct PanelTextContext {
    std::function<std::string(const std::string&)> filled;
    std::string letter_color;
};

// The placeholders a panel's text may hold, with what each is filled with.
struct Placeholder {
    std::string_view name;  // "{file}"
    std::string_view what;  // "the file's name without its suffix"
};
inline constexpr Placeholder kPlaceholders[] = {
    {"{file}", "the file's name without its suffix"},
    {"{channels}", "the names of the channels shown"},
    {"{z}", "the slice shown (z 3/5)"},
    {"{t}", "the time point shown (t 2/4)"},
};

}  // namespace velkaro
