// Hooks of the main window and the panel that belong to features still being written: the
// toolbar repair passes, geometry and settings persistence, export, cropping
// and dropped files. The window calls each at its place in its sequences; until a feature
// arrives its hook does nothing (or the least that keeps the window consistent). Whoever
// writes a feature moves its hooks out of this file into the feature's own file.
//
// Already wired: the three right-hand buttons call _save_layout_to_file,
// _load_layout_from_file and _export.
#include "velkaro/app/panel_widget.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {

// ---- panel: cropping and dropped files
void PanelWidget::_crop() {}
void PanelWidget::_register_drops() {}

}  // namespace velkaro
