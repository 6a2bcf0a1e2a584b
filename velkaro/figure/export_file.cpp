#include "velkaro/figure/export_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <new>

#include "velkaro/figure/figure_writers.h"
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

enum class Encoder { None, Png, Jpeg, Tiff };

Encoder encoder_for_suffix(const std::string& suffix) {
    const std::string s = lower(suffix);
    if (s == ".png") return Encoder::Png;
    if (s == ".jpg" || s == ".jpeg") return Encoder::Jpeg;
    if (s == ".tif" || s == ".tiff") return Encoder::Tiff;
    return Encoder::None;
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
    return "PNG";
}

std::pair<std::string, std::string> export_filter_for_format(std::string_view format) {
    const std::string f = _export_format_normalized(Value(std::string(format)));
    if (f == "JPEG") return {"JPEG", "*.jpg *.jpeg"};
    if (f == "TIFF") return {"TIFF", "*.tif *.tiff"};
    return {"PNG", "*.png"};
}

std::string export_default_extension(std::string_view format) {
    const std::string f = _export_format_normalized(Value(std::string(format)));
    if (f == "JPEG") return ".jpg";
    if (f == "TIFF") return ".tif";
    return ".png";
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
    if (encoder_for_suffix(suffix) != Encoder::None) return path;
    const std::string ext = lower(export_default_extension(format));
    return path.substr(0, path.size() - suffix.size()) + ext;
}

void write_figure_file(const RgbImage& img, const std::string& path) {
    const std::string suffix = path_suffix(path);
    try {
        switch (encoder_for_suffix(suffix)) {
            case Encoder::Png:
                write_file_atomically(path, [&](std::FILE* f) { write_png(img, f); });
                return;
            case Encoder::Tiff:
                write_file_atomically(path, [&](std::FILE* f) { write_tiff(img, f); });
                return;
            case Encoder::Jpeg: {
                std::vector<std::uint8_t> bytes;
                try {
                    bytes = encode_jpeg_banded(img, 95);
                } catch (const ImageError& e) {
                    throw WriteError(e.what(), 0);
                }
                write_file_atomically(
                    path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    "JPEG file");
                return;
            }
            case Encoder::None:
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
    throw WriteError("Unknown file type \"" + suffix + "\": use .png, .jpg, .jpeg, .tif or .tiff.",
                     0, false);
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
