// The PANEL arguments of velkaro-render: "PATH", "PATH@X,Y,W,H" (a crop rectangle) or "-"
// (an empty panel). Toolkit-free and without I/O, so that it can be tested and fuzzed alone.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "velkaro/image/display.h"

namespace velkaro {

struct PanelSpec {
    bool empty = true;
    std::string path;
    std::optional<std::array<long long, 4>> rect;  // X, Y, W, H
    // How the picture is shown (display_options.h); none: its default.
    std::optional<DisplaySettings> display;
    // Which of the file's pictures (--series), from 0.
    int series = 0;
    // The merge colours of channels whose file names none (a figure file's panel may keep red
    // and green).
    MergeColours merge_colours = MergeColours::magenta_green;
};

// A crop rectangle that reads as four integers but cannot be used: the text is the reason.
struct PanelSpecError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Crop coordinates and sizes beyond this magnitude are refused.
inline constexpr long long kMaxCropCoordinate = 1LL << 30;

// The crop is the part after the last '@' when it reads as four integers; otherwise the whole
// argument is the path. Throws PanelSpecError when W or H is below 1 or any number is beyond
// kMaxCropCoordinate in either direction.
PanelSpec parse_panel(const std::string& arg);

}  // namespace velkaro
