#include "velkaro/image/calibration.h"

#include <charconv>
#include <cmath>
#include <string>

#include "velkaro/image/ome_xml.h"

namespace velkaro {
namespace {

std::string_view trim(std::string_view s) { return trim_blanks(s); }

// One implausible axis rejects the pair.
std::optional<PixelSize> checked(double x_um, double y_um) {
    if (!plausible_pixel_size_um(x_um) || !plausible_pixel_size_um(y_um)) return std::nullopt;
    return PixelSize{x_um, y_um};
}

// Unit per pixel from pixels per unit.
std::optional<PixelSize> from_resolution(double unit_um, std::optional<double> xres,
                                         std::optional<double> yres) {
    if (!xres || !std::isfinite(*xres) || *xres <= 0) return std::nullopt;
    // An unusable y resolution is replaced by x, while an unusable x has already ended the
    // attempt.
    const double y = yres && std::isfinite(*yres) && *yres > 0 ? *yres : *xres;
    // With a unit of 1 µm and 4 pixels per unit this gives 0.25 µm. A tiny resolution can still
    // yield an absurd size, which the check refuses.
    return checked(unit_um / *xres, unit_um / y);
}

// The value of the first "unit=" line of a description, if it has one.
std::optional<std::string_view> unit_line(std::string_view description) {
    std::size_t start = 0;
    while (start < description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos) end = description.size();
        const std::string_view line = trim(description.substr(start, end - start));
        // The line is trimmed first, so indentation and a trailing carriage return do no harm. A
        // bare "unit=" yields an empty view rather than nothing, and so still counts as naming a
        // unit.
        if (line.substr(0, 5) == "unit=") return line.substr(5);
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool plausible_pixel_size_um(double um) {
    return std::isfinite(um) && um > 0 && um <= kMaxPixelSizeUm;
}

std::optional<double> length_unit_um(std::string_view unit) {
    unit = trim(unit);
    if (unit == "nm") return 1e-3;
    // Matching is exact and case-sensitive. The last two spellings are the escape written out as
    // plain characters, with the hex digit in either case.
    if (unit == "\u00b5m" || unit == "\u03bcm" || unit == "um" || unit == "micron" ||
        unit == "microns" || unit == "\\u00B5m" || unit == "\\u00b5m") {
        return 1.0;
    }
    if (unit == "mm") return 1e3;
    if (unit == "cm") return 1e4;
    if (unit == "m") return 1e6;
    return std::nullopt;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim(text);
    // std::from_chars accepts a minus sign but no leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v,
                                           std::chars_format::general);
    // The whole text must be used up: "0.5um" and "0,5" are refused. Words such as "inf" do parse,
    // and are left to the plausibility check.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<PixelSize> ome_pixel_size(std::string_view description, int image) {
    if (description.find("OME") == std::string_view::npos) return std::nullopt;
    const std::vector<OmeXmlImage> images = read_ome_xml(description);
    if (image < 0 || static_cast<std::size_t>(image) >= images.size()) return std::nullopt;
    const OmeXmlImage& px = images[static_cast<std::size_t>(image)];
    const auto size_in_um = [](const std::optional<std::string>& size_text,
                               const std::optional<std::string>& unit_text) -> std::optional<double> {
        if (!size_text) return std::nullopt;
        const auto size = parse_decimal(*size_text);
        const auto unit = unit_text ? length_unit_um(*unit_text) : std::optional<double>(1.0);
        if (!size || !unit) return std::nullopt;
        return *size * *unit;
    };
    const auto x = size_in_um(px.physical_size_x, px.physical_size_x_unit);
    if (!x) return std::nullopt;
    const auto y = size_in_um(px.physical_size_y, px.physical_size_y_unit);
    return checked(*x, y ? *y : *x);
}

std::optional<PixelSize> imagej_pixel_size(std::string_view description,
                                           std::optional<double> x_resolution,
                                           std::optional<double> y_resolution) {
    const auto unit_text = unit_line(description);
    if (!unit_text) return std::nullopt;
    const auto unit = length_unit_um(*unit_text);
    if (!unit) return std::nullopt;
    return from_resolution(*unit, x_resolution, y_resolution);
}

std::optional<PixelSize> tiff_pixel_size(const TiffCalibrationFields& fields, int image) {
    if (auto ome = ome_pixel_size(fields.description, image)) return ome;
    // A description that names the unit decides; an unknown one (pixel, inch) is no calibration.
    if (unit_line(fields.description)) {
        return imagej_pixel_size(fields.description, fields.x_resolution, fields.y_resolution);
    }
    if (fields.unit == TiffResolutionUnit::centimetre) {
        return from_resolution(1e4, fields.x_resolution, fields.y_resolution);
    }
    return std::nullopt;
}

}  // namespace velkaro
