// How colours look to readers with a colour-vision deficiency, and whether two colours can be
// told apart. Pure functions over colours and pictures.
//
// Simulation: the sRGB colour decoded to linear light, multiplied by the deficiency's matrix
// (Machado, Oliveira and Fernandes 2009, severity 1), each component clamped to [0, 1] and
// encoded back to 8-bit sRGB (rounded). The matrices' rows sum to 1, so greys stay grey.
//
// Telling colours apart: the CIEDE2000 difference of the two colours in CIELAB (D65) without
// its lightness term — in a merge a channel's brightness is its signal, so only hue and
// chroma tell one channel from another. Two colours differ too little when that difference is
// below kMinChannelDeltaE for normal vision or for any of the three deficiencies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

enum class ColourVision : std::uint8_t { normal, protanopia, deuteranopia, tritanopia };
inline constexpr std::array<ColourVision, 4> kColourVisions = {
    ColourVision::normal, ColourVision::protanopia, ColourVision::deuteranopia, ColourVision::tritanopia};

// "normal", "protanopia", "deuteranopia", "tritanopia".
std::string_view colour_vision_name(ColourVision v);
// Those names in any case; none for others.
std::optional<ColourVision> colour_vision_from_name(std::string_view name);

using ColourMatrix = std::array<std::array<double, 3>, 3>;
// The deficiency's matrix over linear RGB; the identity for normal vision.
const ColourMatrix& colour_vision_matrix(ColourVision v);

// sRGB component (0..1) to linear light and back (the sRGB transfer function, unclamped).
double srgb_to_linear(double v);
double linear_to_srgb(double v);

// The colour as a reader with the deficiency sees it.
Rgb simulate_colour_vision(Rgb c, ColourVision v);
// Every pixel of the picture, in place; the same colours as the function above.
void simulate_colour_vision(RgbImage& img, ColourVision v);

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};
// CIELAB of an sRGB colour, D65 white.
Lab lab_of(Rgb c);
// CIEDE2000 (kL = kC = kH = 1) between two CIELAB colours.
double delta_e_2000(const Lab& x, const Lab& y);
// The same without the lightness difference: how far apart their hue and chroma are.
double chromatic_delta_e_2000(const Lab& x, const Lab& y);

// Below this chromatic CIEDE2000 two channel colours of one merge count as alike.
inline constexpr double kMinChannelDeltaE = 10.0;

// The first vision (normal, then protanopia, deuteranopia, tritanopia) to which the two
// colours look alike, with their difference there; none when every reader tells them apart.
struct AlikeColours {
    ColourVision vision = ColourVision::normal;
    double delta_e = 0;
};
std::optional<AlikeColours> colours_alike(Rgb a, Rgb b);

// The colours offered first wherever a channel's colour is chosen: magenta and green, then the
// Okabe–Ito colours, each with its name.
struct NamedColour {
    std::string_view name;
    Rgb rgb;
};
inline constexpr std::array<NamedColour, 9> kChannelColourChoices = {{
    {"Magenta", {255, 0, 255}},
    {"Green", {0, 255, 0}},
    {"Orange", {0xE6, 0x9F, 0x00}},
    {"Sky blue", {0x56, 0xB4, 0xE9}},
    {"Bluish green", {0x00, 0x9E, 0x73}},
    {"Yellow", {0xF0, 0xE4, 0x42}},
    {"Blue", {0x00, 0x72, 0xB2}},
    {"Vermillion", {0xD5, 0x5E, 0x00}},
    {"Reddish purple", {0xCC, 0x79, 0xA7}},
}};

}  // namespace velkaro
