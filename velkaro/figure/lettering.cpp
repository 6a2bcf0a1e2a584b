#include "velkaro/figure/lettering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/image/calibration.h"

namespace velkaro {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A whole number from 1 to kMaxGridSpan, blanks around it allowed.
std::optional<int> span_number(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty() || text.size() > 3) return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxGridSpan) return std::nullopt;
    return v;
}

}  // namespace

std::string_view letter_style_name(LetterStyle style) {
    switch (style) {
        case LetterStyle::Lower: return "a";
        case LetterStyle::Parenthesised: return "(a)";
        case LetterStyle::Dotted: return "A.";
        case LetterStyle::Upper: break;
    }
    return "A";
}

std::optional<LetterStyle> letter_style_of(std::string_view text) {
    text = trim_blanks(text);
    for (const LetterStyle s : kLetterStyles)
        if (letter_style_name(s) == text) return s;
    return std::nullopt;
}

std::string styled_letter(int index, LetterStyle style) {
    const std::string upper = _panel_label(index);
    switch (style) {
        case LetterStyle::Lower: return lower(upper);
        case LetterStyle::Parenthesised: return "(" + lower(upper) + ")";
        case LetterStyle::Dotted: return upper + ".";
        case LetterStyle::Upper: break;
    }
    return upper;
}

std::string_view text_place_name(TextPlace place) {
    switch (place) {
        case TextPlace::TopLeft: return "top-left";
        case TextPlace::Top: return "top";
        case TextPlace::TopRight: return "top-right";
        case TextPlace::Left: return "left";
        case TextPlace::Centre: return "centre";
        case TextPlace::Right: return "right";
        case TextPlace::BottomLeft: return "bottom-left";
        case TextPlace::Bottom: return "bottom";
        case TextPlace::BottomRight: return "bottom-right";
    }
    return "bottom-left";
}

std::optional<TextPlace> text_place_of(std::string_view text) {
    std::string key;
    for (const char c : lower(trim_blanks(text))) {
        if (c != '-' && c != ' ' && c != '_') key.push_back(c);
    }
    if (key == "center") key = "centre";
    for (const TextPlace p : kTextPlaces) {
        std::string name;
        for (const char c : text_place_name(p))
            if (c != '-') name.push_back(c);
        if (name == key) return p;
    }
    return std::nullopt;
}

int place_column(TextPlace place) { return static_cast<int>(place) % 3 - 1; }
int place_row(TextPlace place) { return static_cast<int>(place) / 3 - 1; }

std::optional<TextSize> parse_text_size(std::string_view text) {
    std::string t = lower(trim_blanks(text));
    TextSize size;
    if (t.ends_with("px")) {
        size.unit = TextSize::Unit::px;
        t.resize(t.size() - 2);
    } else if (t.ends_with("pt")) {
        t.resize(t.size() - 2);
    }
    const auto v = parse_decimal(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    size.value = *v;
    if (size.unit == TextSize::Unit::px ? (*v < 1 || *v > kMaxTextPx) : (*v <= 0 || *v > kMaxPrintPt)) {
        return std::nullopt;
    }
    return size;
}

std::string text_size_text(const TextSize& size) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6g", size.value);
    return std::string(buf) + (size.unit == TextSize::Unit::px ? "px" : "pt");
}

int text_size_pixels(const TextSize& size, int dpi) {
    if (size.unit == TextSize::Unit::pt) return points_to_pixels(size.value, dpi);
    return static_cast<int>(std::clamp<long long>(std::llround(size.value), 1, static_cast<long long>(kMaxTextPx)));
}

double text_size_points(const TextSize& size, int dpi) {
    if (size.unit == TextSize::Unit::pt) return size.value;
    return pixels_to_points(text_size_pixels(size, dpi), dpi);
}

std::optional<GridSpan> parse_grid_span(std::string_view text) {
    const std::size_t dash = text.find('-');
    const auto first = span_number(text.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : span_number(text.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return GridSpan{*first - 1, *last - 1};
}

std::string grid_span_text(const GridSpan& span) {
    if (span.first == span.last) return std::to_string(span.first + 1);
    return std::to_string(span.first + 1) + "-" + std::to_string(span.last + 1);
}

std::optional<HeaderText> parse_header_text(std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto span = parse_grid_span(text.substr(0, eq));
    if (!span) return std::nullopt;
    return HeaderText{*span, std::string(text.substr(eq + 1))};
}

}  // namespace velkaro
