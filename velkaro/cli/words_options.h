// The flags of velkaro-render for the figure's words: headers, texts on panels, channel names,
// bars on several panels, the letters' style and the font. Each flag's value is read here, by
// one small function that throws UsageError naming the flag for a value it cannot use.
// Toolkit-free and without I/O, so that they can be tested alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velkaro/cli/option_table.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/image/text.h"
#include "velkaro/state/figure.h"

namespace velkaro {

// --column-header 2-3=Merge, --row-header 1=Control.
HeaderText parse_header_option(const std::string& flag, const std::string& value);
// --row-headers level|turned: true for turned.
bool parse_row_headers_option(const std::string& value);
// --header-size, --text-size: 8pt, 8, 40px.
TextSize parse_text_size_option(const std::string& flag, const std::string& value);
// --text A:bottom-left=10 min: the panel's letter and its text.
struct TextOption {
    std::string letter;
    PanelText text;
};
TextOption parse_text_option(const std::string& value);
// --channel-names A=DAPI,GFP: the panel's letter and the names (an empty one keeps the file's).
std::pair<std::string, std::vector<std::string>> parse_channel_names_option(const std::string& value);
// --scale-bar-panels all|A,C: checked for its form here, against the grid once it is known.
std::string parse_scale_bar_panels_option(const std::string& value);
// --letter-style a|A|(a)|A.
LetterStyle parse_letter_style_option(const std::string& value);
// --font "Liberation Sans".
FontFamily parse_font_option(const std::string& value);

}  // namespace velkaro
