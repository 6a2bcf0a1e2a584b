#include "velkaro/figure/scale_bar_calibration.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/calibration.h"

namespace velkaro {
namespace {

// Lengths beyond this are drawn by nobody; it keeps the rounding in range.
constexpr double kLongestBar = 1e15;

}  // namespace

std::optional<double> scale_bar_label_um(std::string_view label) {
    // Symbols exactly as written ("Mm" is no millimetre), words in any case; every name that
    // ends another comes after it ("m" last).
    struct Unit {
        std::string_view name;
        double um;
        bool word;
    };
    static constexpr std::array<Unit, 20> kUnits = {{
        {"nanometres", 1e-3, true},  {"nanometers", 1e-3, true},  {"nanometre", 1e-3, true},
        {"nanometer", 1e-3, true},   {"micrometres", 1.0, true},  {"micrometers", 1.0, true},
        {"micrometre", 1.0, true},   {"micrometer", 1.0, true},   {"microns", 1.0, true},
        {"micron", 1.0, true},       {"millimetres", 1e3, true},  {"millimeters", 1e3, true},
        {"millimetre", 1e3, true},   {"millimeter", 1e3, true},   {"nm", 1e-3, false},
        {"\u00b5m", 1.0, false},      {"\u03bcm", 1.0, false},      {"um", 1.0, false},
        {"mm", 1e3, false},          {"m", 1e6, false},
    }};
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
    const auto same_letters = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
    for (const Unit& u : kUnits) {
        if (label.size() < u.name.size()) continue;
        const std::string_view tail = label.substr(label.size() - u.name.size());
        if (u.word ? !std::equal(tail.begin(), tail.end(), u.name.begin(), same_letters) : tail != u.name) continue;
        // "10 µm" and "10µm", but not "1e" followed by a unit, nor a sign alone.
        const auto value = parse_decimal(label.substr(0, label.size() - u.name.size()));
        if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
        return *value * u.um;
    }
    return std::nullopt;
}

// With "10 µm", 0.5 µm per pixel and a region 1200 pixels wide shown 600 wide, the bar covers 10 /
// 0.5 = 20 source pixels, so 20 x 600 / 1200 = 10 figure pixels.
std::optional<double> calibrated_scale_bar_pixels(std::string_view label,
                                                  std::optional<double> pixel_size_um,
                                                  long long box_width, long long region_width) {
    // Checked before the division below, as is the region width.
    if (!pixel_size_um || !plausible_pixel_size_um(*pixel_size_um)) return std::nullopt;
    if (box_width <= 0 || region_width <= 0) return std::nullopt;
    const auto um = scale_bar_label_um(label);
    if (!um) return std::nullopt;
    const double pixels = *um / *pixel_size_um * (static_cast<double>(box_width) /
                                                   static_cast<double>(region_width));
    // A quotient that overflows counts as the longest bar, not as uncalibrated, so the caller
    // still sees a length that is far too long.
    return std::isfinite(pixels) ? std::min(pixels, kLongestBar) : kLongestBar;
}

std::optional<long long> calibrated_scale_bar_length(std::string_view label,
                                                     std::optional<double> pixel_size_um,
                                                     long long box_width, long long region_width) {
    const auto pixels = calibrated_scale_bar_pixels(label, pixel_size_um, box_width, region_width);
    if (!pixels) return std::nullopt;
    if (*pixels >= kLongestBar) return static_cast<long long>(kLongestBar);
    // A length that rounds to 0 becomes 1, so the bar does not vanish.
    return std::max(1LL, std::llround(*pixels));
}

std::string scale_bar_too_long_message(std::string_view panel_letter, std::string_view label,
                                       long long length, long long image_width) {
    return "The scale bar of " + std::string(label) + " on panel " + std::string(panel_letter) +
           " would be " + std::to_string(length) +
           " pixels long, longer than the panel's image, which is " +
           std::to_string(image_width) +
           " pixels wide. Choose a shorter length in the label or check the panel's pixel size.";
}

// Splits the text after its last digit or point: "65 nm" becomes "65" and " nm", giving 0.065 µm.
// Text without a digit or point is refused at once.
std::optional<double> parse_pixel_size_um(std::string_view text) {
    const std::size_t last_digit = text.find_last_of("0123456789.");
    if (last_digit == std::string_view::npos) return std::nullopt;
    const std::string_view unit_text = text.substr(last_digit + 1);
    const bool no_unit = unit_text.find_first_not_of(" \t") == std::string_view::npos;
    // Blanks alone after the number count as no unit, which means micrometres; an unknown unit
    // leaves this empty and the text is refused.
    const auto unit = no_unit ? std::optional<double>(1.0) : length_unit_um(unit_text);
    const auto value = parse_decimal(text.substr(0, last_digit + 1));
    if (!unit || !value) return std::nullopt;
    const double um = *value * *unit;
    // Judged after conversion, so the same limits hold whichever unit was typed.
    if (!plausible_pixel_size_um(um)) return std::nullopt;
    return um;
}

std::string pixel_size_text(double um) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g \u00b5m/px", um);
    return buf;
}

namespace {

bool is_guess(const FigurePlan& plan, const ScaleBarPlan& bar) {
    if (bar.calibrated) return false;
    if (bar.panel < 0 || static_cast<std::size_t>(bar.panel) >= plan.panels.size()) return false;
    if (!plan.panels[static_cast<std::size_t>(bar.panel)].has_image) return false;
    return scale_bar_label_um(bar.label).has_value();
}

}  // namespace

std::optional<int> guessed_scale_bar_panel(const FigurePlan& plan) {
    if (!plan.scale_bar || !is_guess(plan, *plan.scale_bar)) return std::nullopt;
    return plan.scale_bar->panel;
}

std::vector<int> guessed_scale_bar_panels(const FigurePlan& plan) {
    std::vector<int> out;
    for (const ScaleBarPlan* bar : scale_bars(plan))
        if (is_guess(plan, *bar)) out.push_back(bar->panel);
    return out;
}

std::string unbarred_panel_message(std::string_view panel_letter) {
    return "Panel " + std::string(panel_letter) + " has no pixel size: it has no scale bar.";
}

std::vector<UncalibratedPanel> uncalibrated_panels(const FigurePlan& plan) {
    std::vector<UncalibratedPanel> out;
    for (const int i : guessed_scale_bar_panels(plan)) out.push_back({i, true, guessed_scale_bar_message(_panel_label(i))});
    for (const int i : plan.unbarred_panels) out.push_back({i, false, unbarred_panel_message(_panel_label(i))});
    std::stable_sort(out.begin(), out.end(), [](const UncalibratedPanel& a, const UncalibratedPanel& b) { return a.panel < b.panel; });
    return out;
}

std::string overlong_bar_message(std::string_view panel_letter, std::string_view label,
                                 long long length, long long image_width) {
    return "Panel " + std::string(panel_letter) + " has no scale bar: one of " + std::string(label) +
           " would be " + std::to_string(length) + " pixels long, longer than its image, which is " +
           std::to_string(image_width) + " pixels wide.";
}

std::optional<int> unmeasured_scale_bar_panel(const FigurePlan& plan) {
    if (!plan.scale_bar || plan.scale_bar->calibrated || !plan.scale_bar->panel_calibrated) return std::nullopt;
    const std::string& label = plan.scale_bar->label;
    if (label.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    return plan.scale_bar->panel;
}

std::string unmeasured_scale_bar_message(std::string_view panel_letter, std::string_view label) {
    return "The scale bar label \u201c" + std::string(label) + "\u201d on panel " + std::string(panel_letter) +
           " names no length (such as 10 \u00b5m): the bar keeps its typed length and is not measured.";
}

std::string overridden_length_message(std::string_view typed, std::string_view panel_letter,
                                      std::string_view label, long long length) {
    const std::size_t first = label.find_first_not_of(" \t");
    const std::size_t last = label.find_last_not_of(" \t");
    const std::string_view said = first == std::string_view::npos ? std::string_view() : label.substr(first, last - first + 1);
    return "the length " + std::string(typed) + " is not used: panel " + std::string(panel_letter) +
           " has a pixel size, so the bar is as long as its label says, " + std::string(said) + " (" +
           std::to_string(length) + (length == 1 ? " pixel)." : " pixels).");
}

std::string guessed_scale_bar_message(std::string_view panel_letter) {
    return "Panel " + std::string(panel_letter) + " has no pixel size: its scale bar length is a guess.";
}

}  // namespace velkaro
