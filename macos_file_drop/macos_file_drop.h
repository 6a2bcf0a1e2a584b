// Native file drops on macOS. Both entry points exist everywhere and do nothing while the
// component is off.
#pragma once

namespace velkaro::macos_file_drop {

// Delivers every queued drop; returns at once when the component is off.
void drain_path_drop_queue();

}  // namespace velkaro::macos_file_drop
