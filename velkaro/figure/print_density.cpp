#include "velkaro/figure/print_density.h"

#include <cmath>
#include <cstring>

#include "velkaro/base/value.h"

namespace velkaro {

int export_dpi_from_text(std::string_view text) {
    const auto n = parse_whole_number(text);
    // Out-of-range values are not clamped: 0 and 20000 both give 300.
    if (!n || *n < kMinExportDpi || *n > kMaxExportDpi) return kDefaultExportDpi;
    return static_cast<int>(*n);
}

std::uint32_t dpi_to_pixels_per_metre(int dpi) {
    // One inch is 0.0254 m, so 300 DPI gives 11811.02, stored as 11811.
    return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

void set_jfif_density(std::vector<std::uint8_t>& jpeg, int dpi) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
    // Density is big-endian: 300 becomes the bytes 1 and 44.
    const auto hi = static_cast<std::uint8_t>(dpi >> 8);
    const auto lo = static_cast<std::uint8_t>(dpi & 0xFF);
    // FF E0, length 16, "JFIF\0", version 1.01, units (1 = dots per inch), X and Y density,
    // no thumbnail.
    static constexpr char kJfif[] = "JFIF";
    // The size test comes first, so the fixed offsets read and patched below exist.
    const bool has_jfif = jpeg.size() >= 20 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 &&
                          std::memcmp(jpeg.data() + 6, kJfif, 5) == 0;
    if (has_jfif) {
        jpeg[13] = 1;
        jpeg[14] = hi;
        jpeg[15] = lo;
        jpeg[16] = hi;
        jpeg[17] = lo;
        return;
    }
    const std::uint8_t segment[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1,
                                    hi,   lo,   hi, lo, 0,   0};
    jpeg.insert(jpeg.begin() + 2, std::begin(segment), std::end(segment));
}

}  // namespace velkaro
