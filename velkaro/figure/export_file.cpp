#include "velkaro/figure/export_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <new>

#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct FormatInfo {
    std::string_view name;
    std::string_view patterns;
    std::string_view extension;
};

// In the order of _EXPORT_FORMATS; PNG first, as the default.
constexpr std::array<FormatInfo, 5> kFormats = {{
    {"PNG", "*.png", ".png"},
    {"JPEG", "*.jpg *.jpeg", ".jpg"},
    {"TIFF", "*.tif *.tiff", ".tif"},
    {"PDF", "*.pdf", ".pdf"},
    {"SVG", "*.svg", ".svg"},
}};

const FormatInfo& format_info(std::string_view format) {
    const std::string f = _export_format_normalized(Value(std::string(format)));
    for (const FormatInfo& info : kFormats)
        if (info.name == f) return info;
    return kFormats[0];
}

bool is_empty_value(const Value& v) {
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

}  // namespace

std::string _export_format_normalized(const Value& val) {
    const std::string text = is_empty_value(val) ? std::string() : value_text(val);
    const std::string s = upper(_nonempty_str(Value(text), "PNG"));
    if (s == "JPG" || s == "JPEG") return "JPEG";
    if (s == "TIF" || s == "TIFF") return "TIFF";
    if (s == "PDF" || s == "SVG") return s;
    return "PNG";
}

std::pair<std::string, std::string> export_filter_for_format(std::string_view format) {
    const FormatInfo& info = format_info(format);
    return {std::string(info.name), std::string(info.patterns)};
}

std::string export_default_extension(std::string_view format) {
    return std::string(format_info(format).extension);
}

ExportEncoder export_encoder_for_path(std::string_view path) {
    const std::string s = lower(path_suffix(path));
    if (s == ".png") return ExportEncoder::Png;
    if (s == ".jpg" || s == ".jpeg") return ExportEncoder::Jpeg;
    if (s == ".tif" || s == ".tiff") return ExportEncoder::Tiff;
    if (s == ".pdf") return ExportEncoder::Pdf;
    if (s == ".svg") return ExportEncoder::Svg;
    return ExportEncoder::None;
}

std::string unknown_suffix_message(std::string_view path) {
    return "Unknown file type \"" + path_suffix(path) +
           "\": use .png, .jpg, .jpeg, .tif, .tiff, .pdf or .svg.";
}

std::string path_suffix(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot));
}

std::string apply_export_suffix(const std::string& path, std::string_view format) {
    const std::string suffix = path_suffix(path);
    if (export_encoder_for_path(path) != ExportEncoder::None) return path;
    const std::string ext = lower(export_default_extension(format));
    return path.substr(0, path.size() - suffix.size()) + ext;
}

void write_figure_file(const RgbImage& img, const std::string& path, int dpi) {
    const ExportEncoder encoder = export_encoder_for_path(path);
    try {
        switch (encoder) {
            case ExportEncoder::Png:
                write_file_atomically(path, [&](std::FILE* f) { write_png(img, f, dpi); });
                return;
            case ExportEncoder::Tiff:
                write_file_atomically(path, [&](std::FILE* f) {
                    TiffOptions options;
                    options.dpi = dpi;
                    write_tiff(img, f, options);
                });
                return;
            case ExportEncoder::Jpeg: {
                std::vector<std::uint8_t> bytes;
                try {
                    bytes = encode_jpeg_banded(img, 95);
                    set_jfif_density(bytes, dpi);
                } catch (const ImageError& e) {
                    throw WriteError(e.what(), 0);
                }
                write_file_atomically(
                    path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    "JPEG file");
                return;
            }
            case ExportEncoder::Pdf:
            case ExportEncoder::Svg:
                throw WriteError("PDF and SVG files are written from the figure's plan, not from "
                                 "a composed image.",
                                 0, false);
            case ExportEncoder::None:
                break;
        }
    } catch (const WriteError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw WriteError("Not enough memory to write the figure.", ENOMEM, false);
    } catch (const std::exception& e) {
        // Anything else (a worker thread that cannot start, …) is still a failed write.
        throw WriteError(e.what(), 0, false);
    }
    throw WriteError(unknown_suffix_message(path), 0, false);
}

std::string export_error_message(const WriteError& err) {
    const int e = err.errno_value();
    if (e == EACCES || e == EPERM) {
        return "Permission denied. Try saving to your Desktop or Documents folder, and avoid "
               "folders like Program Files or system-protected locations.";
    }
    const std::string desc = err.what();
    if (err.io_error()) {
        const std::string l = lower(desc);
        if (l.find("permission") != std::string::npos || l.find("access") != std::string::npos) {
            return "Access denied: " + desc + "\n\nTry saving to your Desktop or Documents folder.";
        }
    }
    return desc;
}

}  // namespace velkaro
