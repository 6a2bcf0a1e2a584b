#include "macos_file_drop/macos_file_drop.h"

#include <utility>

namespace velkaro::macos_file_drop {

std::unique_ptr<MacCanvasDrop> install_on_canvas(QWidget* canvas, PathsCallback on_paths,
                                                 AttachTiming timing) {
    if (!is_active() || !canvas) return nullptr;
    return std::make_unique<MacCanvasDrop>(canvas, std::move(on_paths), timing);
}

}  // namespace velkaro::macos_file_drop
