#include "velkaro/files/settings_document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/files/coerce.h"
#include "velkaro/base/utf8.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

// "not valid JSON: line 12, column 5: syntax error …", the place counted in characters from
// the parser's byte offset (1-based, the byte it stopped at).
std::string json_error_reason(const std::string& text, std::size_t byte, const std::string& what) {
    const std::size_t end = std::min(text.size(), byte > 0 ? byte - 1 : 0);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns count characters, not the bytes of a character's UTF-8 encoding.
    std::size_t column = 1;
    for (std::size_t i = line_start; i < end; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    // The parser's own words, without its prefix and its own count of the place.
    std::string detail = what;
    if (const auto at = detail.find(", column "); at != std::string::npos) {
        if (const auto colon = detail.find(": ", at); colon != std::string::npos) detail = detail.substr(colon + 2);
    } else if (const auto bracket = detail.find("] "); bracket != std::string::npos) {
        detail = detail.substr(bracket + 2);
    }
    return "not valid JSON: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + detail;
}

std::string color_or_default(const Value& v, std::string_view default_color) {
    return _color_hex(v, std::string(default_color));
}

// The export format rule of the Format field.
std::string export_format_or_png(const Value& v) { return _export_format_normalized(v); }

// The DPI rule: a whole number from 1 to 10000, given as a number or as its text; else 300.
int export_dpi_or_default(const Value& v) {
    if (v.is_string()) return export_dpi_from_text(v.get_ref<const std::string&>());
    if (v.is_number_integer() || v.is_number_unsigned()) {
        return export_dpi_from_text(value_text(v));
    }
    return kDefaultExportDpiSetting;
}

// A length or a size in points, as a number or as its text.
std::optional<double> number_or_text(const Value& v,
                                     std::optional<double> (*parse)(std::string_view)) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parse(v.get_ref<const std::string&>());
    return std::nullopt;
}

Value member(const Value& object, std::string_view key);

PrintSettings print_settings_of(const Value& object) {
    PrintSettings p;
    p.width_mm = number_or_text(member(object, "figure_width_mm"), parse_length_mm);
    const auto points = [&](std::string_view key) {
        // Unusable values are replaced by usable_print_settings.
        return number_or_text(member(object, key), parse_points).value_or(-1.0);
    };
    p.letter_pt = points("letter_size_pt");
    p.label_pt = points("scale_bar_label_size_pt");
    p.bar_thickness_pt = points("scale_bar_thickness_pt");
    p.line_width_pt = points("boundary_width_pt");
    const Value journal = member(object, kJournalKey);
    if (journal.is_string()) p.journal = trim(journal.get<std::string>());
    return usable_print_settings(p);
}

// A gap or margin: a number of pixels, or its text with a unit; unusable ones are none.
FigureLength length_of(const Value& v) {
    std::optional<FigureLength> l;
    if (v.is_number() && !v.is_boolean()) l = parse_figure_length(value_text(v));
    if (v.is_string()) l = parse_figure_length(v.get_ref<const std::string&>());
    return l.value_or(FigureLength{});
}

// A whole number stored as a number (not a text, not 1.5), if it is one.
std::optional<int> small_whole(const Value& v) {
    if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
    const auto n = parse_whole_number(value_text(v));
    if (!n || *n < -1000 || *n > 1000) return std::nullopt;
    return static_cast<int>(*n);
}

std::vector<CellSpan> spans_of(const Value& v, int cols, int rows) {
    std::vector<CellSpan> spans;
    if (!v.is_array()) return spans;
    for (const Value& e : v) {
        if (!e.is_object()) continue;
        const auto col = small_whole(member(e, "col"));
        const auto row = small_whole(member(e, "row"));
        const auto span_cols = small_whole(member(e, "cols"));
        const auto span_rows = small_whole(member(e, "rows"));
        if (col && row && span_cols && span_rows) spans.push_back({*col, *row, *span_cols, *span_rows});
    }
    return usable_spans(cols, rows, std::move(spans));
}

CellLayout cells_of(const Value& object, int cols, int rows) {
    CellLayout c;
    const Value shape = member(object, "cell_shape");
    if (shape.is_string()) c.shape = parse_cell_shape(shape.get_ref<const std::string&>()).value_or(CellShape{});
    c.gap = length_of(member(object, "cell_gap"));
    c.margin = length_of(member(object, "cell_margin"));
    const Value lines = member(object, "cell_lines");
    if (lines.is_string()) c.lines = parse_cell_lines(lines.get_ref<const std::string&>()).value_or(CellLines::Around);
    c.spans = spans_of(member(object, "cell_spans"), cols, rows);
    return c;
}

Value member(const Value& object, std::string_view key) {
    if (!object.is_object()) return Value();
    const auto it = object.find(std::string(key));
    return it == object.end() ? Value() : *it;
}

// Headers as a list of {"columns": "2-3", "text": "Merge"} (or "rows"); entries that do not
// read are left out.
std::vector<HeaderText> headers_of(const Value& v, std::string_view span_key) {
    std::vector<HeaderText> out;
    if (!v.is_array()) return out;
    for (const Value& e : v) {
        const Value span = member(e, span_key);
        const Value text = member(e, "text");
        std::optional<GridSpan> s;
        if (span.is_string()) s = parse_grid_span(span.get_ref<const std::string&>());
        if (span.is_number_integer() || span.is_number_unsigned()) s = parse_grid_span(value_text(span));
        if (!s || !text.is_string()) continue;
        out.push_back({*s, first_chars(text.get_ref<const std::string&>(), kMaxTextChars)});
    }
    return out;
}

Value headers_value(const std::vector<HeaderText>& headers, std::string_view span_key) {
    Value list = Value::array();
    for (const HeaderText& h : headers) {
        Value e = Value::object();
        e[std::string(span_key)] = grid_span_text(h.span);
        e["text"] = h.text;
        list.push_back(std::move(e));
    }
    return list;
}

LayoutWords words_of(const Value& object) {
    LayoutWords w;
    w.column_headers = headers_of(member(object, "column_headers"), "columns");
    w.row_headers = headers_of(member(object, "row_headers"), "rows");
    w.row_headers_turned = _coerce_bool_setting(member(object, "row_headers_turned"), true);
    const Value size = member(object, "header_size");
    if (size.is_string()) w.header_size = parse_text_size(size.get_ref<const std::string&>());
    if (size.is_number()) w.header_size = parse_text_size(value_text(size));
    w.header_color = color_or_default(member(object, "header_color"), kDefaultHeaderColor);
    w.header_bold = _coerce_bool_setting(member(object, "header_bold"), false);
    const Value style = member(object, "letter_style");
    if (style.is_string()) w.letter_style = letter_style_of(style.get_ref<const std::string&>()).value_or(LetterStyle::Upper);
    w.bold_letters = _coerce_bool_setting(member(object, "bold_letters"), false);
    const Value font = member(object, "font");
    if (font.is_string()) w.font = font_family_of(font.get_ref<const std::string&>()).value_or(FontFamily::DejaVuSans);
    const Value panels = member(object, "scale_bar_panels");
    if (panels.is_string()) w.scale_bar_panels = trim(panels.get_ref<const std::string&>());
    w.scale_bar_color = color_or_default(member(object, "scale_bar_color"), "");
    return w;
}

// The words' keys of a document, each only when not its default.
void put_words(Value& v, const LayoutWords& w) {
    const LayoutWords none;
    if (!w.column_headers.empty()) v["column_headers"] = headers_value(w.column_headers, "columns");
    if (!w.row_headers.empty()) v["row_headers"] = headers_value(w.row_headers, "rows");
    if (w.row_headers_turned != none.row_headers_turned) v["row_headers_turned"] = w.row_headers_turned;
    if (w.header_size) v["header_size"] = text_size_text(*w.header_size);
    if (w.header_color != none.header_color) v["header_color"] = w.header_color;
    if (w.header_bold) v["header_bold"] = true;
    if (w.letter_style != none.letter_style) v["letter_style"] = std::string(letter_style_name(w.letter_style));
    if (w.bold_letters) v["bold_letters"] = true;
    if (w.font != none.font) v["font"] = std::string(font_family_name(w.font));
    if (!w.scale_bar_panels.empty()) v["scale_bar_panels"] = w.scale_bar_panels;
    if (!w.scale_bar_color.empty()) v["scale_bar_color"] = w.scale_bar_color;
}

std::string str(std::string_view s) { return std::string(s); }

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

std::string json_value_text(const Value& v) {
    switch (v.type()) {
        case Value::value_t::string:
            return json_ascii_string(v.get_ref<const std::string&>());
        case Value::value_t::boolean:
            return v.get<bool>() ? "true" : "false";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return value_text(v);
        case Value::value_t::number_float:
            return v.dump();
        case Value::value_t::array: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i) out += (i > 0 ? ", " : "") + json_value_text(v[i]);
            return out + "]";
        }
        case Value::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                out += (first ? "" : ", ") + json_ascii_string(it.key()) + ": " + json_value_text(it.value());
                first = false;
            }
            return out + "}";
        }
        default:
            return "null";
    }
}

// Deepest nesting of lists and objects in a JSON text, counted without parsing it, so that a
// hostile file cannot drive the recursive parser into a stack overflow.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

void set_reason(std::string* reason, std::string text) {
    if (reason != nullptr) *reason = std::move(text);
}

}  // namespace

LayoutSettings read_layout_settings(const Value& object) {
    LayoutSettings s;
    s.window_geometry = member(object, "window_geometry");
    s.cols = _parse_layout_dim(member(object, "cols"), kDefaultCols);
    s.rows = _parse_layout_dim(member(object, "rows"), kDefaultRows);
    s.boundary_color = color_or_default(member(object, "boundary_color"), kDefaultBoundaryColor);
    s.boundary_width = _nonempty_str(member(object, "boundary_width"), str(kDefaultBoundaryWidth));
    s.background_color =
        color_or_default(member(object, "background_color"), kDefaultBackgroundColor);
    s.labels_visible =
        _coerce_bool_setting(member(object, "labels_visible"), kDefaultLabelsVisible);
    s.label_color = color_or_default(member(object, "label_color"), kDefaultLabelColor);
    s.label_corner =
        _corner_from_settings(member(object, "label_corner"), str(kDefaultLabelCorner));
    s.scale_bar_enabled =
        _coerce_bool_setting(member(object, "scale_bar_enabled"), kDefaultScaleBarEnabled);
    s.scale_bar_panel =
        _nonempty_str(member(object, "scale_bar_panel"), str(kDefaultScaleBarPanel));
    s.scale_bar_length =
        _nonempty_str(member(object, "scale_bar_length"), str(kDefaultScaleBarLength));
    s.scale_bar_height =
        _nonempty_str(member(object, "scale_bar_height"), str(kDefaultScaleBarHeight));
    s.scale_bar_label =
        _nonempty_str(member(object, "scale_bar_label"), str(kDefaultScaleBarLabel));
    s.scale_bar_corner =
        _corner_from_settings(member(object, "scale_bar_corner"), str(kDefaultScaleBarCorner));
    s.export_format = export_format_or_png(member(object, "export_format"));
    s.export_dpi = export_dpi_or_default(member(object, "export_dpi"));
    s.print = print_settings_of(object);
    s.cells = cells_of(object, s.cols, s.rows);
    s.words = words_of(object);
    return s;
}

LayoutSettings layout_settings_from_fields(const LayoutFieldValues& f) {
    LayoutSettings s;
    s.window_geometry = f.window_geometry;
    s.cols = _parse_layout_dim(f.cols, kDefaultCols);
    s.rows = _parse_layout_dim(f.rows, kDefaultRows);
    s.boundary_color = f.boundary_color;
    s.boundary_width = _nonempty_str(f.boundary_width, str(kDefaultBoundaryWidth));
    s.background_color = _nonempty_str(f.background_color, str(kDefaultBackgroundColor));
    s.labels_visible = f.labels_visible;
    s.label_color = f.label_color;
    s.label_corner = _corner_from_settings(f.label_corner, str(kDefaultLabelCorner));
    s.scale_bar_enabled = f.scale_bar_enabled;
    s.scale_bar_panel = _nonempty_str(f.scale_bar_panel, str(kDefaultScaleBarPanel));
    s.scale_bar_length = _nonempty_str(f.scale_bar_length, str(kDefaultScaleBarLength));
    s.scale_bar_height = _nonempty_str(f.scale_bar_height, str(kDefaultScaleBarHeight));
    s.scale_bar_label = _nonempty_str(f.scale_bar_label, str(kDefaultScaleBarLabel));
    s.scale_bar_corner = _corner_from_settings(f.scale_bar_corner, str(kDefaultScaleBarCorner));
    s.export_format = export_format_or_png(f.export_format);
    s.export_dpi = export_dpi_or_default(f.export_dpi);
    s.print = usable_print_settings(f.print);
    s.cells = f.cells;
    s.cells.spans = usable_spans(s.cols, s.rows, f.cells.spans);
    s.words = f.words;
    return s;
}

Value layout_settings_to_value(const LayoutSettings& s) {
    Value v = Value::object();
    v["window_geometry"] = s.window_geometry.is_string() ? s.window_geometry : Value("");
    v["cols"] = s.cols;
    v["rows"] = s.rows;
    v["boundary_color"] = s.boundary_color;
    v["boundary_width"] = s.boundary_width;
    v["background_color"] = s.background_color;
    v["labels_visible"] = s.labels_visible;
    v["label_color"] = s.label_color;
    v["label_corner"] = s.label_corner;
    v["scale_bar_enabled"] = s.scale_bar_enabled;
    v["scale_bar_panel"] = s.scale_bar_panel;
    v["scale_bar_length"] = s.scale_bar_length;
    v["scale_bar_height"] = s.scale_bar_height;
    v["scale_bar_label"] = s.scale_bar_label;
    v["scale_bar_corner"] = s.scale_bar_corner;
    v["export_format"] = s.export_format;
    v["export_dpi"] = s.export_dpi;
    if (s.print != PrintSettings{}) {
        v["figure_width_mm"] = s.print.width_mm ? Value(*s.print.width_mm) : Value();
        v["letter_size_pt"] = s.print.letter_pt;
        v["scale_bar_label_size_pt"] = s.print.label_pt;
        v["scale_bar_thickness_pt"] = s.print.bar_thickness_pt;
        v["boundary_width_pt"] = s.print.line_width_pt;
        if (!s.print.journal.empty()) v[std::string(kJournalKey)] = s.print.journal;
    }
    if (!s.cells.is_default()) {
        const auto length = [](const FigureLength& l) {
            // Pixels as a number (whole ones without a point), other units as their text.
            if (l.unit != FigureLength::Unit::Px) return Value(figure_length_text(l));
            if (l.value == std::floor(l.value)) return Value(static_cast<long long>(l.value));
            return Value(l.value);
        };
        v["cell_shape"] = cell_shape_text(s.cells.shape);
        v["cell_gap"] = length(s.cells.gap);
        v["cell_margin"] = length(s.cells.margin);
        v["cell_lines"] = std::string(cell_lines_text(s.cells.lines));
        Value spans = Value::array();
        for (const CellSpan& c : s.cells.spans) {
            spans.push_back(Value{{"col", c.col}, {"row", c.row}, {"cols", c.cols}, {"rows", c.rows}});
        }
        v["cell_spans"] = std::move(spans);
    }
    put_words(v, s.words);
    return v;
}

std::string json_ascii_string(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += decode_utf8(utf8, i, cp);
        switch (cp) {
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\b':
                out += "\\b";
                continue;
            case U'\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out.push_back(static_cast<char>(cp));
        } else if (cp <= 0xFFFF) {
            append_u_escape(out, static_cast<unsigned>(cp));
        } else {
            const unsigned v = static_cast<unsigned>(cp) - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out.push_back('"');
    return out;
}

std::string settings_document_text(const LayoutSettings& s) {
    const Value doc = layout_settings_to_value(s);
    std::vector<std::string_view> keys(SETTINGS_KEYS.begin(), SETTINGS_KEYS.end());
    if (doc.contains(std::string(PRINT_SIZE_KEYS[0]))) {
        keys.insert(keys.end(), PRINT_SIZE_KEYS.begin(), PRINT_SIZE_KEYS.end());
    }
    for (const std::string_view key : WORDS_KEYS)
        if (doc.contains(std::string(key))) keys.push_back(key);
    if (doc.contains(std::string(kJournalKey))) keys.push_back(kJournalKey);
    if (doc.contains(std::string(CELL_KEYS[0]))) keys.insert(keys.end(), CELL_KEYS.begin(), CELL_KEYS.end());
    std::string out = "{";
    out += kLineEnd;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string key(keys[k]);
        out += "  " + json_ascii_string(key) + ": " + json_value_text(doc.at(key));
        if (k + 1 < keys.size()) out += ",";
        out += kLineEnd;
    }
    out += "}";
    return out;
}

std::optional<Value> load_settings_file(const std::string& path, std::string* reason) {
    try {
        auto data = read_regular_file(path, kMaxSettingsFileBytes, reason);
        if (!data) return std::nullopt;
        if (data->starts_with("\xef\xbb\xbf")) {
            set_reason(reason, "starts with a byte-order mark");
            return std::nullopt;
        }
        if (!is_valid_utf8(*data)) {
            set_reason(reason, "not UTF-8 text");
            return std::nullopt;
        }
        if (!nesting_within(*data, kMaxSettingsNesting)) {
            set_reason(reason, "nested too deeply");
            return std::nullopt;
        }
        Value v;
        try {
            v = Value::parse(*data);
        } catch (const Value::parse_error& e) {
            set_reason(reason, json_error_reason(*data, e.byte, e.what()));
            return std::nullopt;
        }
        if (!v.is_object()) {
            set_reason(reason, "not a JSON object");
            return std::nullopt;
        }
        return v;
    } catch (const std::exception& e) {
        // Out of memory or similar: still only "could not read".
        set_reason(reason, e.what());
        return std::nullopt;
    }
}

void save_settings_file(const std::string& path, const LayoutSettings& s) {
    write_text_file(path, settings_document_text(s));
}

}  // namespace velkaro
