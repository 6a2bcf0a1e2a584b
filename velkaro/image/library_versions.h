// The libraries the program runs with, as they report themselves at run time (for "About").
#pragma once

#include <string>
#include <vector>

namespace velkaro {

struct LibraryVersion {
    std::string name;     // "libvips", "FreeType", …
    std::string version;  // "8.14.1"; for a library that states none, "(the file it was loaded from)"
};

// libvips, FreeType and zlib, then libpng, libtiff and libjpeg when the process has them loaded
// (they come in through the image library); a library that is not there is left out.
std::vector<LibraryVersion> library_versions();

}  // namespace velkaro
