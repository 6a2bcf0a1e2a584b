#include "velkaro/figure/vector_export.h"

#include <algorithm>

namespace velkaro {

VectorPage vector_page(const FigurePlan& plan) {
    // Multiplied first, so that sizes such as 820 px at 300 DPI come out as exactly 196.8 pt.
    const double d = std::max(1, plan.dpi);
    return {static_cast<double>(plan.width) * 72.0 / d, static_cast<double>(plan.height) * 72.0 / d};
}

}  // namespace velkaro
