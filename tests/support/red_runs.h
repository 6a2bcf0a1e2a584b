// The scale bar as a test finds it in a written figure: drawn in pure red, it is the longest
// horizontal run of red, on as many rows as it is thick.
#pragma once

#include <algorithm>
#include <cstdint>

#include "velkaro/image/rgb_image.h"

namespace velkaro::testing {

struct RedRuns {
    int longest = 0;
    int rows_at_longest = 0;
};

inline RedRuns red_runs(const RgbImage& img) {
    RedRuns out;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0, best = 0;
        for (int x = 0; x < img.width(); ++x) {
            const std::uint8_t* p = img.row(y) + 3 * x;
            run = (p[0] == 255 && p[1] == 0 && p[2] == 0) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best > out.longest) {
            out.longest = best;
            out.rows_at_longest = 0;
        }
        if (best == out.longest && best > 0) ++out.rows_at_longest;
    }
    return out;
}

}  // namespace velkaro::testing
