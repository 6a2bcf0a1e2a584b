// The scale bar measured in the sample: when the chosen panel knows its pixel size and the
// Label reads as a length, the bar's length comes from the export plan and the L field shows
// it, read-only, with a tooltip that says why.
#pragma once

#include <optional>

namespace velkaro {

class VelkaroApp;

// The bar's length in export pixels, planned exactly as the export plans it; none when the
// typed length holds.
std::optional<long long> calibrated_scale_bar_length(const VelkaroApp& app);

// Shows the calibrated length in the L field, or hands the field back to the user (with the
// length they typed) when there is none.
void show_calibrated_length(VelkaroApp& app, std::optional<long long> length);

}  // namespace velkaro
