#include "velkaro/figure/cell_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "velkaro/base/value.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/image/calibration.h"

namespace velkaro {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

std::string lower(std::string_view text) {
    std::string s = trim(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A term of a ratio in thousandths: above 0, at most three decimals.
std::optional<long long> ratio_term(std::string_view text) {
    const auto v = parse_decimal(text);
    if (!v || !std::isfinite(*v) || *v <= 0 || *v > kMaxRatioTerm) return std::nullopt;
    const double milli = *v * 1000.0;
    const double whole = std::round(milli);
    if (std::abs(milli - whole) > 1e-6 * std::max(1.0, milli) || whole < 1) return std::nullopt;
    return static_cast<long long>(whole);
}

// "1.5" from 1.5, "20" from 20.0: the shortest text that reads back as the same number.
std::string number_text(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

CellShape CellShape::ratio(long long w, long long h) {
    if (w < 1 || h < 1) return square();
    const long long g = std::gcd(w, h);
    w /= g;
    h /= g;
    if (w == h || w > kMaxRatioTerm || h > kMaxRatioTerm) return square();
    return {Kind::Ratio, static_cast<int>(w), static_cast<int>(h)};
}

std::optional<CellShape> parse_cell_shape(std::string_view text) {
    const std::string s = lower(text);
    if (s == "square") return CellShape::square();
    if (s == "first" || s == kFirstPictureChoice) return CellShape::first_picture();
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos) return std::nullopt;
    const auto w = ratio_term(std::string_view(s).substr(0, colon));
    const auto h = ratio_term(std::string_view(s).substr(colon + 1));
    if (!w || !h) return std::nullopt;
    const long long g = std::gcd(*w, *h);
    if (*w / g > kMaxRatioTerm || *h / g > kMaxRatioTerm) return std::nullopt;
    return CellShape::ratio(*w / g, *h / g);
}

std::string cell_shape_text(const CellShape& shape) {
    switch (shape.kind) {
        case CellShape::Kind::Square: return "square";
        case CellShape::Kind::FirstPicture: return "first";
        case CellShape::Kind::Ratio: break;
    }
    return std::to_string(shape.w) + ":" + std::to_string(shape.h);
}

std::vector<std::pair<std::string, CellShape>> cell_shape_choices() {
    return {{"Square", CellShape::square()},
            {"4:3", CellShape::ratio(4, 3)},
            {"3:4", CellShape::ratio(3, 4)},
            {"16:9", CellShape::ratio(16, 9)},
            {std::string(kFirstPictureChoice), CellShape::first_picture()}};
}

std::string cell_shape_choice_text(const CellShape& shape) {
    for (const auto& [text, s] : cell_shape_choices())
        if (s == shape) return text;
    return cell_shape_text(shape);
}

std::pair<long long, long long> cell_ratio(const CellShape& shape, std::optional<std::pair<int, int>> first_picture) {
    switch (shape.kind) {
        case CellShape::Kind::Square: return {1, 1};
        case CellShape::Kind::Ratio: return {shape.w, shape.h};
        case CellShape::Kind::FirstPicture: break;
    }
    if (!first_picture || first_picture->first < 1 || first_picture->second < 1) return {1, 1};
    const long long w = first_picture->first;
    const long long h = first_picture->second;
    const long long g = std::gcd(w, h);
    return {w / g, h / g};
}

namespace {

bool fits_product(long long a, long long b) { return a == 0 || b <= std::numeric_limits<long long>::max() / a; }

}  // namespace

long long mul_div(long long a, long long b, long long c) {
    if (fits_product(a, b)) return a * b / c;
    const long double v = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
    return v >= static_cast<long double>(std::numeric_limits<long long>::max()) ? std::numeric_limits<long long>::max()
                                                                                : static_cast<long long>(v);
}

bool product_at_most(long long a, long long b, long long c, long long d) {
    if (fits_product(a, b) && fits_product(c, d)) return a * b <= c * d;
    return static_cast<long double>(a) * static_cast<long double>(b) <=
           static_cast<long double>(c) * static_cast<long double>(d);
}

long long cell_height_for_width(long long width, long long w, long long h) {
    if (w == h) return std::max(1LL, width);
    // The nearest whole pixel of width x h / w, halves up.
    if (fits_product(width, h)) {
        const long long p = width * h;
        return std::max(1LL, p / w + (2 * (p % w) >= w ? 1 : 0));
    }
    return std::max(1LL, mul_div(2 * width, h, 2 * w) + 1);  // far beyond any figure: near enough
}

std::pair<long long, long long> smallest_cell(long long w, long long h, long long need_w, long long need_h,
                                              long long min_long) {
    // The longer side is the width for shapes at least as wide as high.
    long long cw = std::max(1LL, need_w);
    long long want_h = std::max(1LL, need_h);
    if (w >= h) {
        cw = std::max(cw, min_long);
    } else {
        want_h = std::max(want_h, min_long);
    }
    if (cell_height_for_width(cw, w, h) < want_h) {
        // The height grows with the width: start just below the exact width for want_h and
        // step up to the first that rounds to it.
        cw = std::max(cw, mul_div(2 * want_h - 1, w, 2 * h) - 1);
        while (cell_height_for_width(cw, w, h) < want_h) ++cw;
    }
    return {cw, cell_height_for_width(cw, w, h)};
}

std::optional<FigureLength> parse_figure_length(std::string_view text) {
    const std::string s = lower(text);
    struct UnitName {
        std::string_view suffix;
        FigureLength::Unit unit;
        double factor;
    };
    constexpr UnitName units[] = {
        {"px", FigureLength::Unit::Px, 1.0},  {"pt", FigureLength::Unit::Pt, 1.0},
        {"mm", FigureLength::Unit::Mm, 1.0},  {"cm", FigureLength::Unit::Mm, 10.0},
        {"inch", FigureLength::Unit::Mm, kMmPerInch}, {"in", FigureLength::Unit::Mm, kMmPerInch},
    };
    FigureLength out;
    std::string_view number = s;
    double factor = 1.0;
    for (const UnitName& u : units) {
        if (s.size() >= u.suffix.size() && s.compare(s.size() - u.suffix.size(), u.suffix.size(), u.suffix) == 0) {
            number = std::string_view(s).substr(0, s.size() - u.suffix.size());
            out.unit = u.unit;
            factor = u.factor;
            break;
        }
    }
    const auto v = parse_decimal(number);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    out.value = *v * factor;
    if (out.value == 0) out.value = 0;  // no negative zero
    const double limit = out.unit == FigureLength::Unit::Px   ? kMaxLengthPx
                         : out.unit == FigureLength::Unit::Mm ? kMaxLengthMm
                                                              : kMaxLengthMm / kMmPerInch * kPointsPerInch;
    if (out.value < 0 || out.value > limit) return std::nullopt;
    return out;
}

std::string figure_length_text(const FigureLength& length) {
    const std::string n = number_text(length.value);
    switch (length.unit) {
        case FigureLength::Unit::Px: return n;
        case FigureLength::Unit::Pt: return n + "pt";
        case FigureLength::Unit::Mm: return n + "mm";
    }
    return n;
}

double figure_length_exact_pixels(const FigureLength& length, int dpi) {
    const double d = std::max(1, dpi);
    double px = length.value;
    if (length.unit == FigureLength::Unit::Pt) px = length.value / kPointsPerInch * d;
    if (length.unit == FigureLength::Unit::Mm) px = length.value / kMmPerInch * d;
    if (!std::isfinite(px) || px <= 0) return 0;
    return std::min(px, 1e9);
}

long long figure_length_pixels(const FigureLength& length, int dpi) {
    return std::llround(figure_length_exact_pixels(length, dpi));
}

std::optional<CellLines> parse_cell_lines(std::string_view text) {
    const std::string s = lower(text);
    if (s == "around") return CellLines::Around;
    if (s == "none") return CellLines::None;
    return std::nullopt;
}

std::string_view cell_lines_text(CellLines lines) { return lines == CellLines::None ? "none" : "around"; }

std::vector<CellSpan> usable_spans(int cols, int rows, std::vector<CellSpan> spans) {
    cols = std::max(1, cols);
    rows = std::max(1, rows);
    std::stable_sort(spans.begin(), spans.end(), [](const CellSpan& a, const CellSpan& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    std::vector<char> taken(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    const auto at = [&](int c, int r) -> char& { return taken[static_cast<std::size_t>(r) * cols + c]; };
    std::vector<CellSpan> out;
    for (CellSpan s : spans) {
        if (s.col < 0 || s.row < 0 || s.col >= cols || s.row >= rows) continue;
        s.cols = std::clamp(s.cols, 1, cols - s.col);
        s.rows = std::clamp(s.rows, 1, rows - s.row);
        if (s.cols == 1 && s.rows == 1) continue;
        bool free = true;
        for (int r = s.row; r < s.row + s.rows && free; ++r)
            for (int c = s.col; c < s.col + s.cols && free; ++c) free = !at(c, r);
        if (!free) continue;
        for (int r = s.row; r < s.row + s.rows; ++r)
            for (int c = s.col; c < s.col + s.cols; ++c) at(c, r) = 1;
        out.push_back(s);
    }
    return out;
}

std::vector<CellSpan> grid_panels(int cols, int rows, const std::vector<CellSpan>& spans) {
    cols = std::max(1, cols);
    rows = std::max(1, rows);
    // Each cell: -1 free, or the span that covers it.
    std::vector<int> cover(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), -1);
    const std::vector<CellSpan> usable = usable_spans(cols, rows, spans);
    for (std::size_t k = 0; k < usable.size(); ++k) {
        const CellSpan& s = usable[k];
        for (int r = s.row; r < s.row + s.rows; ++r)
            for (int c = s.col; c < s.col + s.cols; ++c)
                cover[static_cast<std::size_t>(r) * cols + c] = static_cast<int>(k);
    }
    std::vector<CellSpan> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int k = cover[static_cast<std::size_t>(r) * cols + c];
            if (k < 0) {
                out.push_back({c, r, 1, 1});
            } else if (usable[static_cast<std::size_t>(k)].col == c && usable[static_cast<std::size_t>(k)].row == r) {
                out.push_back(usable[static_cast<std::size_t>(k)]);
            }
        }
    }
    return out;
}

std::vector<CellSpan> spans_of_letters(int cols, int rows,
                                       const std::vector<std::pair<std::string, std::pair<int, int>>>& letter_spans) {
    cols = std::max(1, cols);
    rows = std::max(1, rows);
    std::vector<char> taken(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    const auto at = [&](int c, int r) -> char& { return taken[static_cast<std::size_t>(r) * cols + c]; };
    std::vector<CellSpan> spans;
    std::vector<char> used(letter_spans.size(), 0);
    const std::string grid = std::to_string(cols) + " \u00d7 " + std::to_string(rows) + " grid";
    int letter = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (at(c, r)) continue;
            const std::string name = _panel_label(letter++);
            int span_cols = 1, span_rows = 1;
            for (std::size_t k = 0; k < letter_spans.size(); ++k) {
                if (letter_spans[k].first != name) continue;
                used[k] = 1;
                span_cols = letter_spans[k].second.first;
                span_rows = letter_spans[k].second.second;
            }
            const std::string asked = name + "=" + std::to_string(span_cols) + "x" + std::to_string(span_rows);
            if (span_cols < 1 || span_rows < 1 || c + span_cols > cols || r + span_rows > rows) {
                throw std::invalid_argument("panel " + asked + " does not fit the " + grid + " from its cell (column " +
                                            std::to_string(c + 1) + ", row " + std::to_string(r + 1) + ")");
            }
            for (int y = r; y < r + span_rows; ++y) {
                for (int x = c; x < c + span_cols; ++x) {
                    if (at(x, y)) {
                        throw std::invalid_argument("panel " + asked + " would cover a cell of another panel");
                    }
                    at(x, y) = 1;
                }
            }
            if (span_cols > 1 || span_rows > 1) spans.push_back({c, r, span_cols, span_rows});
        }
    }
    for (std::size_t k = 0; k < letter_spans.size(); ++k) {
        if (!used[k]) {
            throw std::invalid_argument("panel " + letter_spans[k].first + " is not a panel of the " + grid);
        }
    }
    return spans;
}

}  // namespace velkaro
