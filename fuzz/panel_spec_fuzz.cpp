// velkaro-render's PANEL arguments: every text either gives a panel or a usage error, and a
// crop rectangle, when given, is within the documented range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velkaro/cli/panel_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string arg(reinterpret_cast<const char*>(data), size);
    try {
        const velkaro::PanelSpec p = velkaro::parse_panel(arg);
        if (p.rect) {
            const auto& r = *p.rect;
            const long long m = velkaro::kMaxCropCoordinate;
            if (r[2] < 1 || r[3] < 1 || r[2] > m || r[3] > m || r[0] < -m || r[0] > m || r[1] < -m || r[1] > m)
                std::abort();
        }
    } catch (const velkaro::PanelSpecError&) {
    }
    return 0;
}
