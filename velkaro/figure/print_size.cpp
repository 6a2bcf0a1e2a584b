#include "velkaro/figure/print_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "velkaro/image/calibration.h"
#include "velkaro/settings/value.h"

namespace velkaro {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The number before a unit of `units` (the longest that ends the text, any case), times its
// factor; a text without a unit is a number of the first unit.
std::optional<double> number_with_unit(std::string_view text,
                                       std::initializer_list<std::pair<std::string_view, double>> units) {
    std::string lower = trim(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    double factor = units.begin()->second;
    std::string_view number = lower;
    std::size_t matched = 0;
    for (const auto& [unit, f] : units) {
        if (unit.size() > matched && ends_with(lower, unit)) {
            matched = unit.size();
            factor = f;
            number = std::string_view(lower).substr(0, lower.size() - unit.size());
        }
    }
    // The number itself must end in a digit or a point: "mm" alone or "1e mm" are not lengths.
    const auto value = parse_decimal(number);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value * factor;
}

}  // namespace

long long print_width_pixels(double width_mm, int dpi) {
    return std::max(1LL, std::llround(width_mm / kMmPerInch * std::max(1, dpi)));
}

int points_to_pixels(double pt, int dpi) {
    const double px = pt / kPointsPerInch * std::max(1, dpi);
    if (!std::isfinite(px)) return 1;
    return static_cast<int>(std::clamp<long long>(std::llround(std::min(px, 1e9)), 1, 1 << 30));
}

double pixels_to_points(double px, int dpi) { return px / std::max(1, dpi) * kPointsPerInch; }

double pixels_to_mm(double px, int dpi) { return px / std::max(1, dpi) * kMmPerInch; }

std::optional<double> parse_length_mm(std::string_view text) {
    return number_with_unit(text, {{"mm", 1.0}, {"cm", 10.0}, {"in", kMmPerInch},
                                   {"inch", kMmPerInch}, {"\"", kMmPerInch}});
}

std::optional<double> parse_points(std::string_view text) {
    return number_with_unit(text, {{"pt", 1.0}});
}

std::optional<double> usable_print_width_mm(std::optional<double> mm) {
    if (!mm || !std::isfinite(*mm) || *mm < kMinPrintWidthMm || *mm > kMaxPrintWidthMm) {
        return std::nullopt;
    }
    return mm;
}

std::optional<double> usable_points(std::optional<double> pt) {
    if (!pt || !std::isfinite(*pt) || *pt <= 0 || *pt > kMaxPrintPt) return std::nullopt;
    return pt;
}

PrintSettings usable_print_settings(PrintSettings p) {
    p.width_mm = usable_print_width_mm(p.width_mm);
    p.letter_pt = usable_points(p.letter_pt).value_or(kDefaultLetterPt);
    p.label_pt = usable_points(p.label_pt).value_or(kDefaultLabelPt);
    p.bar_thickness_pt = usable_points(p.bar_thickness_pt).value_or(kDefaultBarThicknessPt);
    p.line_width_pt = usable_points(p.line_width_pt).value_or(kDefaultLineWidthPt);
    return p;
}

std::string figure_size_text(long long width, long long height, int dpi) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.0f \u00d7 %.0f mm, %lld \u00d7 %lld px at %d DPI",
                  pixels_to_mm(static_cast<double>(width), dpi),
                  pixels_to_mm(static_cast<double>(height), dpi), width, height, dpi);
    return buf;
}

}  // namespace velkaro
