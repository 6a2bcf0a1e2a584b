// The print resolution recorded in exported files: PNG pHYs, TIFF X/YResolution in inches,
// JPEG JFIF density. Nothing else is written (no Exif).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velkaro {

inline constexpr int kDefaultExportDpi = 300;
inline constexpr int kMinExportDpi = 1;
inline constexpr int kMaxExportDpi = 10000;

// The DPI field: a whole number from 1 to 10000; anything else is 300.
int export_dpi_from_text(std::string_view text);

// Pixels per metre for a PNG pHYs chunk, rounded.
std::uint32_t dpi_to_pixels_per_metre(int dpi);

// Sets the JFIF density of a JPEG file to dpi dots per inch, adding the JFIF segment after
// SOI when the file has none. Bytes that do not start a JPEG are left alone.
void set_jfif_density(std::vector<std::uint8_t>& jpeg, int dpi);

}  // namespace velkaro
