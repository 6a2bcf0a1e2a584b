#include "velkaro/figure/print_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "velkaro/image/calibration.h"
#include "velkaro/base/value.h"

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
    // Without a matching unit the first entry's factor stays, so the order of the caller's list
    // decides what a bare number means.
    double factor = units.begin()->second;
    // A view into `lower`, not a copy: it is valid only while `lower` lives unchanged.
    std::string_view number = lower;
    std::size_t matched = 0;
    for (const auto& [unit, f] : units) {
        // Only a longer match replaces an earlier one, so the order of the list does not decide
        // between units that end alike.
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

// 183 mm at 300 DPI is 183 / 25.4 x 300 = 2161.4, so 2161 pixels. A DPI below 1 counts as 1, here
// and in the other conversions, which also keeps the divisions below from dividing by zero.
long long print_width_pixels(double width_mm, int dpi) {
    return std::max(1LL, std::llround(width_mm / kMmPerInch * std::max(1, dpi)));
}

// 8 pt at 300 DPI is 33.3, so 33 pixels. A result that is not finite, infinity included, gives 1
// rather than the upper limit.
int points_to_pixels(double pt, int dpi) {
    const double px = pt / kPointsPerInch * std::max(1, dpi);
    if (!std::isfinite(px)) return 1;
    // The cap at 1e9 comes before llround, so a huge size cannot leave the range of the integer
    // types.
    return static_cast<int>(std::clamp<long long>(std::llround(std::min(px, 1e9)), 1, 1 << 30));
}

double exact_pixels(double pt, int dpi) { return std::round(pt * dpi / 72.0 * 1e9) / 1e9; }

// Not an exact inverse of points_to_pixels, which rounds: 8 pt becomes 33 pixels at 300 DPI, and
// those are 7.92 pt.
double pixels_to_points(double px, int dpi) { return px / std::max(1, dpi) * kPointsPerInch; }

double pixels_to_mm(double px, int dpi) { return px / std::max(1, dpi) * kMmPerInch; }

std::optional<double> parse_length_mm(std::string_view text) {
    return number_with_unit(text, {{"mm", 1.0}, {"cm", 10.0}, {"in", kMmPerInch},
                                   {"inch", kMmPerInch}, {"\"", kMmPerInch}});
}

std::optional<double> parse_points(std::string_view text) {
    return number_with_unit(text, {{"pt", 1.0}});
}

// Both limits are allowed: 20 and 500 pass, 19.9 is dropped rather than raised to 20.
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
    if (p.natural()) p.journal.clear();
    return p;
}

std::string figure_size_text(long long width, long long height, int dpi) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.0f \u00d7 %.0f mm, %lld \u00d7 %lld px at %d DPI",
                  pixels_to_mm(static_cast<double>(width), dpi),
                  pixels_to_mm(static_cast<double>(height), dpi), width, height, dpi);
    return buf;
}

std::string natural_size_text(long long width, long long height, int dpi) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%lld \u00d7 %lld px, %.0f \u00d7 %.0f mm at %d DPI", width, height,
                  pixels_to_mm(static_cast<double>(width), dpi), pixels_to_mm(static_cast<double>(height), dpi),
                  dpi);
    return buf;
}

namespace {

// At most `decimals` decimals, trailing zeros dropped: 183, 182.88, 0.5.
std::string short_number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Zeros are dropped only after a decimal point; with no decimals, 100 would otherwise shrink
    // to 1. 183 goes from "183.00" to "183." to "183".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A small negative such as -0.001 prints as "-0.00" and is stripped to "-0"; the sign is
    // removed here.
    return s == "-0" ? "0" : s;
}

std::string lowered_trimmed(std::string_view text) {
    std::string s = trim(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string print_width_text(double mm) { return short_number(mm, 2) + " mm"; }

std::string points_text(double pt) { return short_number(pt, 2); }

std::optional<double> entered_print_width_mm(std::string_view text, std::optional<double> current) {
    const std::string typed = lowered_trimmed(text);
    if (typed == lowered_trimmed(kNaturalSizeChoice) || typed == "natural") return std::nullopt;
    for (std::size_t i = 0; i < kPrintWidthPresetChoices.size(); ++i) {
        if (typed == lowered_trimmed(kPrintWidthPresetChoices[i])) return kPrintWidthPresetsMm[i];
    }
    // The control shows a width to two decimals: that text is the width itself, not a width
    // typed anew, else re-reading it would change 3 in (76.19999… mm) to 76.2 mm on every edit.
    if (current && typed == lowered_trimmed(print_width_text(*current))) return current;
    const auto mm = parse_length_mm(typed);
    if (!mm || std::isnan(*mm)) return current;
    return std::clamp(*mm, kMinPrintWidthMm, kMaxPrintWidthMm);
}

// Not clamped as widths are: "150" exceeds the 100 pt limit and gives the fallback.
double entered_points(std::string_view text, double fallback) {
    return usable_points(parse_points(text)).value_or(fallback);
}

std::string describe_print_change(const PrintSettings& a, const PrintSettings& b) {
    std::vector<std::string> names;
    // A journal chosen brings its width: the choice names the change.
    if (a.journal != b.journal && !b.journal.empty()) return "Choose journal " + b.journal;
    if (a.width_mm != b.width_mm) {
        names.push_back(b.width_mm ? "Change figure width to " + print_width_text(*b.width_mm)
                                   : "Change figure size to natural size");
    }
    const auto size = [&](double before, double after, const char* what) {
        if (before != after) names.push_back(std::string("Change ") + what + " to " + points_text(after) + " pt");
    };
    size(a.letter_pt, b.letter_pt, "letter size");
    size(a.label_pt, b.label_pt, "scale bar label size");
    size(a.bar_thickness_pt, b.bar_thickness_pt, "scale bar thickness");
    size(a.line_width_pt, b.line_width_pt, "boundary width");
    if (names.empty()) return {};
    return names.size() == 1 ? names.front() : "Change print size";
}

}  // namespace velkaro
