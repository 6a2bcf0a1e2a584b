// The physical size of a source pixel, as microscope and imaging software record it in TIFF
// files. Pure functions over the header fields, so every rule is testable without a file.
//
// Only statements of a length per pixel count: a resolution in pixels per inch (and the
// densities of PNG and JPEG) is a print density that cameras write as 72 or 300, not a
// calibration. Malformed or absurd values mean "not calibrated", never an error.
#pragma once

#include <optional>
#include <string_view>

namespace velkaro {

// Micrometres per source pixel, across (x) and down (y).
struct PixelSize {
    double x_um = 0;
    double y_um = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A pixel larger than one metre is taken for garbage.
inline constexpr double kMaxPixelSizeUm = 1e6;

// Finite, above 0 and at most 1 m.
bool plausible_pixel_size_um(double um);

// Micrometres in a length unit as imaging software names it: nm, µm (micro sign or Greek mu,
// also written \u00B5m), um, micron, microns, mm, cm, m. Empty for anything else.
std::optional<double> length_unit_um(std::string_view unit);

// Blanks (space, tab, carriage return, line feed) removed at both ends.
std::string_view trim_blanks(std::string_view s);

// A decimal number (optional sign, fraction, exponent) with blanks around it ignored.
std::optional<double> parse_decimal(std::string_view text);

// TIFF ResolutionUnit values.
enum class TiffResolutionUnit { none = 1, inch = 2, centimetre = 3 };

// The TIFF fields that can carry a calibration, as stored in the file.
struct TiffCalibrationFields {
    std::string_view description;       // ImageDescription; empty when absent
    std::optional<double> x_resolution;  // pixels per resolution unit
    std::optional<double> y_resolution;
    TiffResolutionUnit unit = TiffResolutionUnit::inch;  // the TIFF default
};

// OME-XML: PhysicalSizeX/Y of the Pixels element of Image `image` (counted from 0) with their
// units (default µm).
std::optional<PixelSize> ome_pixel_size(std::string_view description, int image = 0);

// A description with a "unit=" line: the resolutions are pixels per that unit.
std::optional<PixelSize> imagej_pixel_size(std::string_view description,
                                           std::optional<double> x_resolution,
                                           std::optional<double> y_resolution);

// The calibration of a TIFF: OME-XML first (of Image `image`), then a "unit=" description, then
// a resolution in pixels per centimetre. A missing y takes x (square pixels).
std::optional<PixelSize> tiff_pixel_size(const TiffCalibrationFields& fields, int image = 0);

}  // namespace velkaro
