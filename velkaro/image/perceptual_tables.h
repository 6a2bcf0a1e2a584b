// Published colour maps kept as their authors give them: 256 colours, components 0 to 1.
#pragma once

#include <array>

namespace velkaro {

struct UnitRgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

const std::array<UnitRgb, 256>& viridis_data();
const std::array<UnitRgb, 256>& magma_data();

}  // namespace velkaro
