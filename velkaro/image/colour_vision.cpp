#include "velkaro/image/colour_vision.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

constexpr ColourMatrix kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr ColourMatrix kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                       {0.114503, 0.786281, 0.099216},
                                       {-0.003882, -0.048116, 1.051998}}};
constexpr ColourMatrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                         {0.280085, 0.672501, 0.047413},
                                         {-0.011820, 0.042940, 0.968881}}};
constexpr ColourMatrix kTritanopia = {{{1.255528, -0.076749, -0.178779},
                                       {-0.078411, 0.930809, 0.147602},
                                       {0.004733, 0.691367, 0.303900}}};

constexpr std::array<std::string_view, 4> kNames = {"normal", "protanopia", "deuteranopia", "tritanopia"};

// Linear light of each 8-bit level.
const std::array<double, 256>& linear_levels() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = srgb_to_linear(i / 255.0);
        return t;
    }();
    return table;
}

// The linear light at which the 8-bit encoding steps from level k to k + 1: encoding is a
// count of the steps at or below a value, which is exactly round(255 · linear_to_srgb(v)).
const std::array<double, 255>& level_steps() {
    static const std::array<double, 255> table = [] {
        std::array<double, 255> t{};
        for (int k = 0; k < 255; ++k) t[static_cast<std::size_t>(k)] = srgb_to_linear((k + 0.5) / 255.0);
        return t;
    }();
    return table;
}

std::uint8_t encode(double linear) {
    const auto& steps = level_steps();
    return static_cast<std::uint8_t>(std::upper_bound(steps.begin(), steps.end(), linear) - steps.begin());
}

Rgb apply(const ColourMatrix& m, Rgb c) {
    const auto& lin = linear_levels();
    const double v[3] = {lin[c.r], lin[c.g], lin[c.b]};
    std::uint8_t out[3];
    for (std::size_t row = 0; row < 3; ++row) {
        const double x = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
        out[row] = encode(std::clamp(x, 0.0, 1.0));
    }
    return {out[0], out[1], out[2]};
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

double lab_f(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// CIEDE2000 with the lightness term weighted by `lightness` (1: the standard, 0: none).
double ciede2000(const Lab& x, const Lab& y, double lightness) {
    const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
    const double c_mean = (c1 + c2) / 2;
    const double c7 = std::pow(c_mean, 7);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
    const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
    const double dl = y.l - x.l;
    const double dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dhh = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
    const double l_mean = (x.l + y.l) / 2;
    const double cp_mean = (cp1 + cp2) / 2;
    double h_mean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180) {
            h_mean = (h1 + h2) / 2;
        } else {
            h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(radians(h_mean - 30)) + 0.24 * std::cos(radians(2 * h_mean)) +
                     0.32 * std::cos(radians(3 * h_mean + 6)) - 0.20 * std::cos(radians(4 * h_mean - 63));
    const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
    const double cp7 = std::pow(cp_mean, 7);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * (l_mean - 50) * (l_mean - 50) / std::sqrt(20 + (l_mean - 50) * (l_mean - 50));
    const double sc = 1 + 0.045 * cp_mean;
    const double sh = 1 + 0.015 * cp_mean * t;
    const double rt = -std::sin(radians(2 * d_theta)) * rc;
    const double tl = lightness * dl / sl, tc = dc / sc, th = dhh / sh;
    return std::sqrt(std::max(0.0, tl * tl + tc * tc + th * th + rt * tc * th));
}

}  // namespace

std::string_view colour_vision_name(ColourVision v) { return kNames[static_cast<std::size_t>(v)]; }

std::optional<ColourVision> colour_vision_from_name(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const ColourVision v : kColourVisions)
        if (colour_vision_name(v) == lower) return v;
    return std::nullopt;
}

const ColourMatrix& colour_vision_matrix(ColourVision v) {
    switch (v) {
        case ColourVision::protanopia: return kProtanopia;
        case ColourVision::deuteranopia: return kDeuteranopia;
        case ColourVision::tritanopia: return kTritanopia;
        case ColourVision::normal: break;
    }
    return kIdentity;
}

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linear_to_srgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

Rgb simulate_colour_vision(Rgb c, ColourVision v) {
    if (v == ColourVision::normal) return c;
    return apply(colour_vision_matrix(v), c);
}

void simulate_colour_vision(RgbImage& img, ColourVision v) {
    if (v == ColourVision::normal || img.width() <= 0 || img.height() <= 0) return;
    const ColourMatrix& m = colour_vision_matrix(v);
    parallel_for(0, img.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = img.row(y);
            for (int x = 0; x < img.width(); ++x) {
                const Rgb out = apply(m, Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                row[3 * x] = out.r;
                row[3 * x + 1] = out.g;
                row[3 * x + 2] = out.b;
            }
        }
    }, 16);
}

Lab lab_of(Rgb c) {
    const auto& lin = linear_levels();
    const double r = lin[c.r], g = lin[c.g], b = lin[c.b];
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = lab_f(x / 0.95047), fy = lab_f(y), fz = lab_f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e_2000(const Lab& x, const Lab& y) { return ciede2000(x, y, 1.0); }

double chromatic_delta_e_2000(const Lab& x, const Lab& y) { return ciede2000(x, y, 0.0); }

std::optional<AlikeColours> colours_alike(Rgb a, Rgb b) {
    for (const ColourVision v : kColourVisions) {
        const double d = chromatic_delta_e_2000(lab_of(simulate_colour_vision(a, v)), lab_of(simulate_colour_vision(b, v)));
        if (d < kMinChannelDeltaE) return AlikeColours{v, d};
    }
    return std::nullopt;
}

}  // namespace velkaro
