// The window-geometry parser: whatever it accepts formats back to a string that parses to the
// same geometry, and the validity checks never fail on any text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velkaro/files/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velkaro::Value value = std::string(text);
    (void)velkaro::is_valid_geometry(value);
    (void)velkaro::_geometry_position_tail(value);
    const auto g = velkaro::parse_geometry(text);
    if (!g) return 0;
    const std::string formatted = velkaro::format_geometry(*g);
    const auto back = velkaro::parse_geometry(formatted);
    if (!back || velkaro::format_geometry(*back) != formatted) std::abort();
    return 0;
}
