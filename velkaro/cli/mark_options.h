// velkaro-render's marks: shapes over a panel's picture, insets, colour bars and enlargement
// without smoothing, coordinates in the picture's own pixels.
//   --arrow A=X1,Y1,X2,Y2[,#rrggbb][,WIDTH]     (also --double-arrow, --line)
//   --rect A=X,Y,W,H[,#rrggbb][,WIDTH]          (also --ellipse)
//   --inset B=A@X,Y,W,H                         panel B shows that region of A's picture
//   --colour-bar A  or  A=bottom                A's colour bar (at its right edge by default)
//   --nearest B                                 B enlarged without smoothing
// WIDTH is pixels ("2") or points ("1pt"). Parsing checks the text alone; applying checks the
// letters against the panels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/figure/marks.h"
#include "velkaro/state/figure.h"

namespace velkaro {

enum class MarkOptionKind { shape, inset, colour_bar, nearest };

struct MarkOption {
    MarkOptionKind kind = MarkOptionKind::shape;
    std::string panel;   // the letter of the panel marked (the inset's for --inset)
    Mark mark;           // --arrow … --ellipse
    std::string source;  // --inset: the panel whose region it shows
    CropRect region;     // --inset
    ColourBarSide side = ColourBarSide::right;
};

// True for the flags above.
bool is_mark_option(std::string_view name);

// Throws UsageError with the reason.
MarkOption parse_mark_option(std::string_view name, const std::string& value);

// The options applied to the figure's panels in command-line order, then its insets followed.
// Throws UsageError when an option names no panel of the figure, or an inset names itself.
void apply_mark_options(Figure& figure, const std::vector<MarkOption>& options);

}  // namespace velkaro
