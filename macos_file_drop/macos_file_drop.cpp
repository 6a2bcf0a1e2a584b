#include "macos_file_drop/macos_file_drop.h"

namespace velkaro::macos_file_drop {

void drain_path_drop_queue() {}

}  // namespace velkaro::macos_file_drop
