// The text forms of dropped files: splitting, choosing the first path and cleaning it.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "velkaro/app/panels/drop_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto names = velkaro::split_drop_text(text);
    const std::string first = velkaro::first_dropped_path(velkaro::DropData{text});
    const std::string cleaned = velkaro::clean_dropped_path(text);
    // Cleaning only ever removes characters.
    if (cleaned.size() > text.size()) std::abort();
    std::ostringstream trace;
    (void)velkaro::apply_toolkit_drop(velkaro::DropData{text}, 0, trace);
    (void)velkaro::apply_mac_paths(names, true, 1, trace);
    (void)first;
    return 0;
}
