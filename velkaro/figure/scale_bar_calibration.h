// A scale bar measured in the sample rather than in figure pixels: when the bar's panel knows
// its pixel size and the label reads as a length ("10 µm", "0.5 mm", "500 nm"), the bar is
// exactly that long in the exported figure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

struct FigurePlan;

// The label as micrometres: a positive number and a unit (nm, µm with the micro sign or the
// Greek mu, um, mm, m, or a word: microns, micrometres, nanometers, millimetre, … in any case),
// blanks around and between them allowed. Empty for any other text.
std::optional<double> scale_bar_label_um(std::string_view label);

// Figure pixels of the labelled length on a panel whose source pixels are pixel_size_um wide
// and whose region_width source pixels are shown box_width figure pixels wide: rounded to a
// whole pixel, at least 1. Empty when the label is not a length or the panel is not
// calibrated; then the typed length holds.
std::optional<long long> calibrated_scale_bar_length(std::string_view label,
                                                     std::optional<double> pixel_size_um,
                                                     long long box_width, long long region_width);
// The same length unrounded, for files that keep it exact.
std::optional<double> calibrated_scale_bar_pixels(std::string_view label,
                                                  std::optional<double> pixel_size_um,
                                                  long long box_width, long long region_width);

// The error for a calibrated bar longer than its panel's image.
std::string scale_bar_too_long_message(std::string_view panel_letter, std::string_view label,
                                       long long length, long long image_width);

// The panel whose bar claims a length nobody measured: the bar is shown on a picture and its
// label reads as a length ("10 µm"), but the panel has no pixel size, so the bar is as long as
// typed. None otherwise.
std::optional<int> guessed_scale_bar_panel(const FigurePlan& plan);
// "Panel C has no pixel size: its scale bar length is a guess."
std::string guessed_scale_bar_message(std::string_view panel_letter);
// Every such panel among the plan's bars, in panel order.
std::vector<int> guessed_scale_bar_panels(const FigurePlan& plan);
// With a bar on every panel: "Panel C has no pixel size: it has no scale bar." (plan.unbarred_panels)
std::string unbarred_panel_message(std::string_view panel_letter);
// The panels a reader might take for measured: those whose bar is a guess and those left without
// a bar for want of a pixel size, in panel order, each with its sentence.
struct UncalibratedPanel {
    int panel = 0;
    bool guessed = false;  // a bar whose length is a guess; else no bar at all
    std::string message;
};
std::vector<UncalibratedPanel> uncalibrated_panels(const FigurePlan& plan);
// With a bar on every panel, one too long for its panel (plan.overlong_bars): "Panel F has no
// scale bar: one of 20 µm would be 883 pixels long, longer than its image, which is 706 pixels
// wide."
std::string overlong_bar_message(std::string_view panel_letter, std::string_view label,
                                 long long length, long long image_width);

// The panel whose bar could be measured but is not: the bar is on a picture with a pixel
// size, but its label (not empty) names no length ("scale", "10 px"), so the bar is as long as
// typed. None otherwise.
std::optional<int> unmeasured_scale_bar_panel(const FigurePlan& plan);
// "The scale bar label “scale” on panel A names no length (such as 10 µm): the bar keeps
// its typed length and is not measured."
std::string unmeasured_scale_bar_message(std::string_view panel_letter, std::string_view label);

// "the length 300 is not used: panel A has a pixel size, so the bar is as long as its label
// says, 10 µm (99 pixels)." for a typed length that a calibrated bar overrides.
std::string overridden_length_message(std::string_view typed, std::string_view panel_letter,
                                      std::string_view label, long long length);

// A pixel size typed by the user: a number and an optional unit (nm, µm, um, micron, mm, cm,
// m; none means µm), such as "0.325", "0.325um", "65 nm". Empty unless it is a plausible size.
std::optional<double> parse_pixel_size_um(std::string_view text);

// "0.325 µm/px": a pixel size as shown to the user, with up to four significant digits.
std::string pixel_size_text(double um);

}  // namespace velkaro
