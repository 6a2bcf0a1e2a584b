// The drop queue: the overlays only append here (a drop arrives in the middle of the window
// system's event dispatch, where panels must not be touched); the GUI loop's poll drains it.
// Plain C++, one queue for the whole program, GUI thread only, no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velkaro::macos_file_drop {

// Called with a non-empty list of paths, on the GUI thread, from the drain.
//
// Contract: an entry outlives the panel that queued it, so the callback must stay safe to call
// after its panel is gone. Capture a weak reference and check it, e.g.
//     [panel = QPointer<PanelWidget>(this)](const auto& paths) {
//         /* trace line */ if (!panel) return; panel->_apply_dropped_path(paths.front()); }
// An exception thrown by the callback is logged and does not stop later entries.
using PathsCallback = std::function<void(const std::vector<std::string>&)>;

// On at program start on macOS only; tests switch it on elsewhere. Any change empties the queue.
bool is_active();
void set_active(bool on);

// Appends (callback, copy of paths). Does nothing while off, for an empty list or without a
// callback.
void queue_paths(const PathsCallback& callback, const std::vector<std::string>& paths);

std::size_t queued_count();

// Delivers every entry exactly once, oldest first, one at a time from the front: entries
// queued by a callback, or a drain started inside one, are covered too. A throwing callback
// gives one line "Velkaro macOS drop queue: <error>" in the system log (standard error outside
// macOS) and the drain goes on. Returns at once while off.
void drain_path_drop_queue();

}  // namespace velkaro::macos_file_drop
