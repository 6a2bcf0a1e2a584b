// Corner, letter and colour rules shared by the panel previews and the exported figure.
// Pure functions: no state, no toolkit, never fail.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "velkaro/image/rgb_image.h"
#include "velkaro/base/value.h"

namespace velkaro {

inline constexpr std::array<std::string_view, 4> CORNERS = {"Top-left", "Top-right",
                                                            "Bottom-left", "Bottom-right"};
inline constexpr std::array<std::string_view, 4> CORNER_KEYS = {"tl", "tr", "bl", "br"};

enum class Anchor { NorthWest, NorthEast, SouthWest, SouthEast };
constexpr bool is_east(Anchor a) { return a == Anchor::NorthEast || a == Anchor::SouthEast; }
constexpr bool is_south(Anchor a) { return a == Anchor::SouthWest || a == Anchor::SouthEast; }

struct LabelPlacement {
    int x = 0;
    int y = 0;
    Anchor anchor = Anchor::NorthWest;
    friend bool operator==(const LabelPlacement&, const LabelPlacement&) = default;
};

struct PointI {
    int x = 0;
    int y = 0;
    friend bool operator==(const PointI&, const PointI&) = default;
};

std::string _color_hex(const Value& val, const std::string& default_color);
Rgb _hex_to_rgb(const Value& val, Rgb default_rgb = Rgb{0, 0, 0});
Rgb _contrast_rgb(Rgb rgb);
std::string _corner_key_from_label(std::string_view label);
LabelPlacement _corner_label_geometry(std::string_view corner, int cw, int ch, int margin = 8);
PointI _corner_scale_bar_xy(std::string_view corner, int cw, int ch, int bar_w, int bar_h,
                            int label_h = 20, int margin = 12);
std::string _panel_label(int index);

}  // namespace velkaro
