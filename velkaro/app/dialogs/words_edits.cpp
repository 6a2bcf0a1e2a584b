#include "velkaro/app/dialogs/words_edits.h"

#include <algorithm>

#include "velkaro/base/value.h"
#include "velkaro/image/text.h"

namespace velkaro {

namespace {

// A menu entry shows this much of a text.
constexpr std::size_t kEntryChars = 32;

}  // namespace

HeaderSettings header_settings_of(const FigureSettings& s) {
    return {s.column_headers, s.row_headers, s.row_headers_turned, s.header_size, s.header_color.text, s.header_bold};
}

FigureSettings with_header_settings(FigureSettings s, const HeaderSettings& h) {
    s.column_headers = h.column_headers;
    s.row_headers = h.row_headers;
    s.row_headers_turned = h.row_headers_turned;
    s.header_size = h.header_size;
    // A colour that did not change keeps its text exactly as the figure had it.
    if (h.header_color != s.header_color.text) s.header_color = ink_colour_setting(h.header_color);
    s.header_bold = h.header_bold;
    return s;
}

std::vector<HeaderRow> header_rows_of(const std::vector<HeaderText>& headers, int count) {
    struct Entry {
        int first;
        HeaderRow row;
    };
    std::vector<Entry> entries;
    std::vector<bool> covered(static_cast<std::size_t>(std::max(0, count)), false);
    for (const HeaderText& h : headers) {
        entries.push_back({h.span.first, {grid_span_text(h.span), h.text}});
        for (int k = std::max(0, h.span.first); k <= h.span.last && k < count; ++k) covered[static_cast<std::size_t>(k)] = true;
    }
    for (int k = 0; k < count; ++k) {
        if (!covered[static_cast<std::size_t>(k)]) entries.push_back({k, {std::to_string(k + 1), {}}});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::vector<HeaderRow> out;
    for (Entry& e : entries) out.push_back(std::move(e.row));
    return out;
}

HeaderRowsRead read_header_rows(const std::vector<HeaderRow>& rows, int count, bool columns) {
    const std::string what = columns ? "column" : "row";
    const std::string kind = columns ? "Column" : "Row";
    HeaderRowsRead out;
    for (const HeaderRow& r : rows) {
        const std::string text = trim(r.text);
        if (text.empty()) continue;
        const std::string span_text = trim(r.span);
        const std::optional<GridSpan> span = parse_grid_span(span_text);
        if (!span) {
            out.error = kind + " header \u201c" + text + "\u201d: \u201c" + span_text + "\u201d is no " + what +
                        " number; write one " + what + " (2) or a run of " + what + "s (2-3).";
            return out;
        }
        if (span->last >= count) {
            out.error = kind + " header \u201c" + text + "\u201d: the grid has " + std::to_string(count) + " " + what +
                        (count == 1 ? "" : "s") + ", not " + std::to_string(span->last + 1) + ".";
            return out;
        }
        for (const HeaderText& h : out.headers) {
            if (h.span.first <= span->last && span->first <= h.span.last) {
                out.error = kind + " headers \u201c" + h.text + "\u201d (" + grid_span_text(h.span) + ") and \u201c" + text +
                            "\u201d (" + grid_span_text(*span) + ") stand over the same " + what + "s.";
                return out;
            }
        }
        out.headers.push_back(header_setting(*span, text));
    }
    std::stable_sort(out.headers.begin(), out.headers.end(),
                     [](const HeaderText& a, const HeaderText& b) { return a.span.first < b.span.first; });
    return out;
}

TextSizeRead read_text_size_field(std::string_view text, std::string_view fallback_words) {
    const std::string typed = trim(text);
    if (typed.empty()) return {};
    if (const auto size = parse_text_size(typed)) return {size, {}};
    return {std::nullopt, "The size \u201c" + typed + "\u201d does not read: write it in pt (8pt) or px (40px), or leave it empty for " +
                              std::string(fallback_words) + "."};
}

std::string text_place_label(TextPlace place) {
    std::string name(text_place_name(place));
    if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::string panel_text_entry(const PanelText& t) {
    std::string text = first_chars(t.text, kEntryChars);
    if (text.size() < t.text.size()) text += "\u2026";
    return text_place_label(t.place) + ": " + text;
}

}  // namespace velkaro
