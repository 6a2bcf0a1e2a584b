// Hooks of the main window and the panel that belong to features still being written: the
// scale bar, the toolbar repair passes, geometry and settings persistence, export, cropping
// and dropped files. The window calls each at its place in its sequences; until a feature
// arrives its hook does nothing (or the least that keeps the window consistent). Whoever
// writes a feature moves its hooks out of this file into the feature's own file.
//
// Already wired: the Scale Bar group's controls call _on_scale_bar_toggle (Show clicked),
// _on_scale_bar_panel_change and _on_scale_bar_corner_change (item chosen),
// _update_scale_bar_previews (every write of the length and height values, focus leaving the
// Label entry, each panel's debounced resize); the three right-hand buttons call
// _save_layout_to_file, _load_layout_from_file and _export.
#include "velkaro/app/panel_widget.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {

// ---- scale bar
bool VelkaroApp::panel_scale_bar_shown() const {
    const auto v = scale_bar_var ? scale_bar_var->to_int() : std::nullopt;
    return v.has_value() && *v != 0;
}
void VelkaroApp::_update_scale_bar_panel_options() {
    QStringList letters;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        letters << QString::fromStdString(_panel_label(static_cast<int>(i)));
    }
    if (letters.isEmpty()) return;
    QString v = nonempty_qstr(scale_bar_panel_var->text(), letters.front());
    if (!letters.contains(v)) v = letters.front();
    scale_bar_panel_var->set_text(v);
    _sync_readonly_combo(scale_bar_panel_combo, letters, scale_bar_panel_var);
}
void VelkaroApp::_update_scale_bar_previews() {}
void VelkaroApp::_sync_checkbox_glyphs_and_panels() {}
void VelkaroApp::_on_scale_bar_toggle() {}
void VelkaroApp::_on_scale_bar_panel_change() {}
void VelkaroApp::_on_scale_bar_corner_change() {}

// ---- panel: cropping and dropped files
void PanelWidget::_crop() {}
void PanelWidget::_register_drops() {}

}  // namespace velkaro
