// Export formats, the suffix rule and the figure file writers (PNG, JPEG q95, TIFF LZW; PDF and
// SVG through the streamed export). Every write goes to a temporary file in the target folder
// that is renamed over the target.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "velkaro/image/atomic_file.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/base/value.h"

namespace velkaro {

inline constexpr std::array<std::string_view, 5> _EXPORT_FORMATS = {"PNG", "JPEG", "TIFF", "PDF",
                                                                    "SVG"};

// Any value -> one of _EXPORT_FORMATS: the trimmed text in upper case; JPG and TIF name JPEG
// and TIFF; anything unknown is PNG.
std::string _export_format_normalized(const Value& val);
// ("PNG", "*.png"), ("JPEG", "*.jpg *.jpeg"), ("TIFF", "*.tif *.tiff"), ("PDF", "*.pdf"),
// ("SVG", "*.svg") of a format (normalised first).
std::pair<std::string, std::string> export_filter_for_format(std::string_view format);
// ".png", ".jpg", ".tif", ".pdf", ".svg" of a format (normalised first).
std::string export_default_extension(std::string_view format);

// The file kinds a figure is written as, chosen by the file name's suffix.
enum class ExportEncoder { None, Png, Jpeg, Tiff, Pdf, Svg };
// The encoder a path's suffix names (any case); None for any other suffix.
ExportEncoder export_encoder_for_path(std::string_view path);
// PDF and SVG: drawn as shapes and text over embedded pictures, not as one raster.
inline bool is_vector_encoder(ExportEncoder e) { return e == ExportEncoder::Pdf || e == ExportEncoder::Svg; }
// The message of a path whose suffix names no encoder.
std::string unknown_suffix_message(std::string_view path);

// The suffix of a path: its last name component from the last dot on, when that dot is neither
// the first nor the last character of the component; else empty.
std::string path_suffix(std::string_view path);
// The export suffix rule: an accepted suffix (.png .jpg .jpeg .tif .tiff .pdf .svg, any case)
// stays as typed; another suffix is replaced by the format's default extension; none gets it appended.
std::string apply_export_suffix(const std::string& path, std::string_view format);

// Writes the image with the raster encoder named by the path's suffix (any case); PDF and SVG
// are written by StreamedFigure, from the plan. Throws WriteError;
// on failure no partial file is left and an existing file is untouched.
// Every file records dpi as its print resolution.
void write_figure_file(const RgbImage& img, const std::string& path, int dpi = 300);

// The text of the "Export error" box for a failed write.
std::string export_error_message(const WriteError& err);

}  // namespace velkaro
