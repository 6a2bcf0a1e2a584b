#include "velkaro/figure/annotation.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace velkaro {
namespace {

// Number of code points of a UTF-8 text; every byte that does not continue a sequence counts.
std::size_t code_point_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// Two hexadecimal digits at s[pos], s[pos + 1].
std::optional<std::uint8_t> hex_pair(std::string_view s, std::size_t pos) {
    if (pos + 1 >= s.size()) return std::nullopt;
    const auto hi = hex_digit(s[pos]);
    const auto lo = hex_digit(s[pos + 1]);
    if (!hi || !lo) return std::nullopt;
    return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

int saturate(long long v) {
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace

std::string _color_hex(const Value& val, const std::string& default_color) {
    if (!val.is_string()) return default_color;
    std::string s = trim(val.get_ref<const std::string&>());
    if (code_point_count(s) >= 4 && s.front() == '#') return s;
    return default_color;
}

Rgb _hex_to_rgb(const Value& val, Rgb default_rgb) {
    const std::string s = _color_hex(val, "");
    // A non-ASCII character among the first seven would fail the digit test below anyway, so
    // counting bytes here gives the same answer as counting characters.
    if (s.size() < 7) return default_rgb;
    const auto r = hex_pair(s, 1);
    const auto g = hex_pair(s, 3);
    const auto b = hex_pair(s, 5);
    if (!r || !g || !b) return default_rgb;
    return Rgb{*r, *g, *b};
}

Rgb _contrast_rgb(Rgb rgb) {
    const double luma = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    return luma > 160 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

std::string _corner_key_from_label(std::string_view label) {
    for (std::size_t i = 0; i < CORNERS.size(); ++i) {
        if (CORNERS[i] == label) return std::string(CORNER_KEYS[i]);
    }
    return "tl";
}

LabelPlacement _corner_label_geometry(std::string_view corner, int cw, int ch, int margin) {
    const int right = saturate(static_cast<long long>(cw) - margin);
    const int bottom = saturate(static_cast<long long>(ch) - margin);
    if (corner == "tr") return {right, margin, Anchor::NorthEast};
    if (corner == "bl") return {margin, bottom, Anchor::SouthWest};
    if (corner == "br") return {right, bottom, Anchor::SouthEast};
    return {margin, margin, Anchor::NorthWest};
}

PointI _corner_scale_bar_xy(std::string_view corner, int cw, int ch, int bar_w, int bar_h,
                            int label_h, int margin) {
    const long long total = static_cast<long long>(bar_h) + label_h;
    const int right = saturate(static_cast<long long>(cw) - margin - bar_w);
    const int bottom = saturate(static_cast<long long>(ch) - margin - total);
    if (corner == "tl") return {margin, margin};
    if (corner == "tr") return {right, margin};
    if (corner == "bl") return {margin, bottom};
    return {right, bottom};
}

std::string _panel_label(int index) {
    // Bijective base 26 of index + 1: A..Z, AA..ZZ, and (never needed by a 12 x 12 grid) AAA on.
    if (index < 0) return "";
    std::string out;
    long long n = static_cast<long long>(index) + 1;
    while (n > 0) {
        --n;
        out.insert(out.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return out;
}

}  // namespace velkaro
