#include "velkaro/image/library_versions.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include <zlib.h>

#include "velkaro/image/codec.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

// A function of a library already loaded into the process, looked up by name: the program
// does not link these libraries itself, so their headers are not needed either.
template <typename Fn>
Fn loaded_function(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// The file a loaded library came from ("libjpeg.so.62.3.0"), for one that states no version.
std::string loaded_library_file(std::string_view stem) {
    struct Search {
        std::string_view stem;
        std::string found;
    } search{stem, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name == nullptr) return 0;
            const std::string name = std::filesystem::path(info->dlpi_name).filename().string();
            if (!std::string_view(name).starts_with(s->stem)) return 0;
            std::error_code ec;
            const auto real = std::filesystem::canonical(info->dlpi_name, ec);
            s->found = ec ? name : real.filename().string();
            return 1;
        },
        &search);
    return search.found;
}

}  // namespace

std::vector<LibraryVersion> library_versions() {
    std::vector<LibraryVersion> out;
    out.push_back({"libvips", vips_version_text()});
    out.push_back({"FreeType", freetype_version_text()});
    out.push_back({"zlib", zlibVersion()});
    using PngVersion = const char* (*)(const void*);
    if (const auto png = loaded_function<PngVersion>("png_get_libpng_ver")) {
        if (const char* v = png(nullptr)) out.push_back({"libpng", v});
    }
    using TiffVersion = const char* (*)();
    if (const auto tiff = loaded_function<TiffVersion>("TIFFGetVersion")) {
        // "LIBTIFF, Version 4.5.0\nCopyright …": the number only.
        std::string v = tiff() ? tiff() : "";
        v = v.substr(0, v.find('\n'));
        if (const auto at = v.find("Version "); at != std::string::npos) v = v.substr(at + 8);
        if (!v.empty()) out.push_back({"libtiff", v});
    }
    // libjpeg states its version nowhere at run time: the file it was loaded from says it.
    if (const std::string jpeg = loaded_library_file("libjpeg.so"); !jpeg.empty())
        out.push_back({"libjpeg", "(" + jpeg + ")"});
    return out;
}

}  // namespace velkaro
