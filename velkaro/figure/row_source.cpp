/*
 * Serves an image already in memory to the writers, copying one band per call.
 */
#include <cstring>

#include "velkaro/figure/figure_writers.h"

namespace velkaro {

RowSource rows_of(const RgbImage& img) {
    RowSource s;
    s.width = img.width();
    s.height = img.height();
    // Holds img by reference, so the image must outlive the source.
    s.fill = [&img](int y0, RgbImage& band) {
        std::memcpy(band.data(), img.row(y0), band.byte_size());
    };
    return s;
}

}  // namespace velkaro
