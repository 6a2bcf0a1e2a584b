// Export formats, the suffix rule and the figure file writers (PNG, JPEG q95, TIFF LZW).
// Every write goes to a temporary file in the target folder that is renamed over the target.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "velkaro/image/atomic_file.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/settings/value.h"

namespace velkaro {

inline constexpr std::array<std::string_view, 3> _EXPORT_FORMATS = {"PNG", "JPEG", "TIFF"};

// Any value -> "PNG", "JPEG" or "TIFF".
std::string _export_format_normalized(const Value& val);
// ("PNG", "*.png"), ("JPEG", "*.jpg *.jpeg"), ("TIFF", "*.tif *.tiff") of a normalised format.
std::pair<std::string, std::string> export_filter_for_format(std::string_view format);
// ".png", ".jpg", ".tif" of a normalised format.
std::string export_default_extension(std::string_view format);

// The suffix of a path: its last name component from the last dot on, when that dot is neither
// the first nor the last character of the component; else empty.
std::string path_suffix(std::string_view path);
// The export suffix rule: an accepted suffix (.png .jpg .jpeg .tif .tiff, any case) stays as
// typed; another suffix is replaced by the format's default extension; none gets it appended.
std::string apply_export_suffix(const std::string& path, std::string_view format);

// Writes the image with the encoder named by the path's suffix (any case). Throws WriteError;
// on failure no partial file is left and an existing file is untouched.
// Every file records dpi as its print resolution.
void write_figure_file(const RgbImage& img, const std::string& path, int dpi = 300);

// The text of the "Export error" box for a failed write.
std::string export_error_message(const WriteError& err);

}  // namespace velkaro
