// Everything that makes up a figure at one moment: the settings, each panel's state and the
// dragged scale bar position. Panels' images are shared, never copied, so keeping many
// snapshots (the undo history) costs little.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "velkaro/app/panel_state.h"
#include "velkaro/settings/figure_document.h"
#include "velkaro/settings/settings_document.h"

namespace velkaro {

struct FigureSnapshot {
    // As a document writes it (already coerced), without the window geometry, so the repair
    // passes and the window's moves never count as a change.
    LayoutSettings layout;
    std::vector<PanelState> panels;
    std::optional<std::pair<double, double>> scale_bar_pos_frac;
};

// Same image object (not only equal pixels), crop, file and pixel size.
bool same_panel(const PanelState& a, const PanelState& b);
bool same_figure(const FigureSnapshot& a, const FigureSnapshot& b);

// A short name for what changed from before to after, for the Undo and Redo items
// ("Load image into B", "Crop A", "Move scale bar", "Change boundary colour", ...).
QString describe_change(const FigureSnapshot& before, const FigureSnapshot& after);

// The figure file of a snapshot: panels with an image and a file become entries (a crop of the
// whole image is written as none); the layout keeps the given window geometry.
FigureDocument figure_document_of(const FigureSnapshot& s);

// A panel of a figure file as a reference without pixels (see PanelState::attach_pixels).
PanelState panel_reference_of(const FigurePanel& panel);

}  // namespace velkaro
