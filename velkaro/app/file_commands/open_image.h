// File → "Open image…": one picture into the figure without aiming at a panel. It goes into the
// first empty panel; when every panel holds one, the grid grows by a row for it (after asking),
// so that no picture is replaced and every letter stays where it was.
#pragma once

#include <optional>

#include "velkaro/state/figure.h"

namespace velkaro {

class VelkaroApp;

// The panel a new picture goes into: the first one without a picture or a reference to one;
// none when every panel holds one.
std::optional<int> panel_for_new_image(const Figure& f);

// The command: asks for the file, then loads it as one step ("Load image into E").
void open_image(VelkaroApp& app);

}  // namespace velkaro
