// velkaro-render's display options: how a panel's data is shown.
//   --display A=START,END[,GAMMA]   every channel of panel A; A:2=… its channel 2
//   --lut A=NAME                    the table of a panel that shows one channel
//   --channels A=1:red,2:green      the channels shown, each optionally with its table
//   --plane A=z5,t1                 the slice and frame shown
//   --invert A | A:2                every channel, or channel 2, inverted
//   --project A=max | A=max:3-10    a projection of every slice, or of slices 3 to 10
// Channels, z and t count from 1. Parsing checks the text alone; applying checks it against
// the picture, which only then is known.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkaro/cli/panel_spec.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/display.h"

namespace velkaro {

// A display option that cannot be used: the text is the reason, for a usage message.
struct DisplayOptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

enum class DisplayOptionKind { display, lut, channels, plane, invert, project };

struct DisplayOption {
    DisplayOptionKind kind = DisplayOptionKind::display;
    std::string panel;          // the panel letter
    std::optional<int> channel;  // from 1: --display and --invert of one channel
    DisplayWindow window;        // --display
    std::optional<double> gamma;
    ChannelLut lut;  // --lut
    std::vector<std::pair<int, std::optional<ChannelLut>>> channels;  // --channels, from 1
    std::optional<int> z;  // --plane, from 1
    std::optional<int> t;
    ProjectionMethod method = ProjectionMethod::max;  // --project
    std::optional<std::pair<int, int>> slices;        // from 1; none: every slice
};

// True for the six option names above.
bool is_display_option(std::string_view name);

// Throws DisplayOptionError.
DisplayOption parse_display_option(std::string_view name, const std::string& value);

// --series A=2: the panel letter (upper case) and the picture, from 0 (2 in the text is 1).
// Throws DisplayOptionError.
std::pair<std::string, int> parse_series_option(const std::string& value);
// --link-display A,B,C: two or more different panel letters (upper case). Throws
// DisplayOptionError.
std::vector<std::string> parse_link_option(const std::string& value);

// The letters the options name, each once, in the order they first appear.
std::vector<std::string> display_option_panels(const std::vector<DisplayOption>& options);

// Settings that the options naming `letter` make of `base`, for a picture described by info:
// first every --plane and --project, then --channels, --lut, --display and --invert, each in
// command-line order. A channel without a table keeps its own. Throws DisplayOptionError when an option
// names a channel, slice or frame the picture does not have, --project slices it does not have
// (or a picture of one slice), or --lut a panel showing several channels.
DisplaySettings apply_display_options(DisplaySettings base, const ImageInfo& info,
                                      const std::vector<DisplayOption>& options,
                                      const std::string& letter,
                                      MergeColours colours = MergeColours::magenta_green);

// Gives every panel that an option names its display: its own (from a figure file) or its
// picture's default, changed by the options. Reads those panels' headers. Throws
// DisplayOptionError for an option that names no panel with an image or does not fit its
// picture, ImageError when a named panel's file cannot be opened.
void apply_display_options(std::vector<PanelSpec>& panels, const std::vector<DisplayOption>& options);

}  // namespace velkaro
