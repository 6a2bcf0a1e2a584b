// The readers of slide-sized pictures, pictures of files that hold several and projections on
// arbitrary file contents: every picture of the file, every level of it, a region inside and
// one across its edge, and a projection of its first slices. Each either gives its pixels or
// throws ImageError.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    velkaro::codec_init(*argc > 0 ? (*argv)[0] : "region_read_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkaro::fuzz::MemoryFile file(data, size);
    try {
        const velkaro::ImageInfo first = velkaro::read_image_info(file.path());
        const int series = std::min<int>(4, std::max<int>(1, static_cast<int>(first.series_list.size())));
        for (int s = 0; s < series; ++s) {
            const velkaro::ImageInfo info = s == 0 ? first : velkaro::read_image_info(file.path(), s);
            if (info.levels.empty() || info.levels.front().width != info.width) std::abort();
            for (int level = 0; level < std::min<int>(8, static_cast<int>(info.levels.size())); ++level) {
                const velkaro::ImageLevel& l = info.levels[static_cast<std::size_t>(level)];
                for (const velkaro::ImageRegion r : {velkaro::ImageRegion{0, 0, std::min(l.width, 48), std::min(l.height, 48)},
                                                     velkaro::ImageRegion{l.width - 20, l.height - 20, 40, 40}}) {
                    if (info.picture) {
                        const velkaro::RgbImage img = velkaro::read_region_picture(file.path(), info, level, r);
                        if (img.width() != r[2] || img.height() != r[3]) std::abort();
                    } else {
                        const velkaro::PlaneSet p = velkaro::read_region_planes(file.path(), info, level, r, 0, 0);
                        if (p.channels.size() != static_cast<std::size_t>(info.layout.channels)) std::abort();
                    }
                }
            }
            if (!info.picture && !info.large && info.layout.slices > 1) {
                (void)velkaro::read_projection(file.path(), info, {velkaro::ProjectionMethod::mean, 0, 1}, 0);
            }
        }
    } catch (const velkaro::ImageError&) {
        // refused with a reason
    }
    return 0;
}
