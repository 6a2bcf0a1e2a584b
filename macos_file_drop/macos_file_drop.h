// Native file drops on macOS. Built everywhere on Qt; active at run time on macOS only (and in
// tests that switch it on). Both entry points exist everywhere and do nothing while it is off.
#pragma once

#include <memory>

#include <QWidget>

#include "macos_file_drop/canvas_drop.h"
#include "macos_file_drop/drop_queue.h"

namespace velkaro::macos_file_drop {

// An overlay manager whose first attach attempt runs when idle; none while the component is
// off or without a canvas. Keep it for the canvas's life (the panel's `_mac_file_drop`).
std::unique_ptr<MacCanvasDrop> install_on_canvas(QWidget* canvas, PathsCallback on_paths,
                                                 AttachTiming timing = {});

// Declared in drop_queue.h: is_active, set_active, drain_path_drop_queue.

}  // namespace velkaro::macos_file_drop
