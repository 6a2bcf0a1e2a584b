#include "velkaro/cli/panel_spec.h"

#include <string_view>
#include <vector>

#include "velkaro/base/value.h"

namespace velkaro {
namespace {

// Splits "a,b,…" into exactly n parts, or nothing.
std::optional<std::vector<std::string_view>> split_commas(std::string_view s, std::size_t n) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos || parts.size() > n) break;
        start = comma + 1;
    }
    if (parts.size() != n) return std::nullopt;
    return parts;
}

}  // namespace

PanelSpec parse_panel(const std::string& arg) {
    PanelSpec p;
    if (arg == "-") return p;
    p.empty = false;
    p.path = arg;
    const std::size_t at = arg.rfind('@');
    if (at == std::string::npos) return p;
    const auto parts = split_commas(std::string_view(arg).substr(at + 1), 4);
    if (!parts) return p;
    std::array<long long, 4> r{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Out-of-range numbers saturate, so they are still refused below, never wrapped.
        const auto v = parse_whole_number((*parts)[i]);
        if (!v) return p;
        r[i] = *v;
    }
    if (r[2] < 1 || r[3] < 1) {
        throw PanelSpecError("the crop rectangle of " + arg + " needs a width and height of at least 1");
    }
    const auto in_range = [](long long v) { return v >= -kMaxCropCoordinate && v <= kMaxCropCoordinate; };
    if (!in_range(r[0]) || !in_range(r[1]) || !in_range(r[2]) || !in_range(r[3])) {
        throw PanelSpecError("the crop rectangle of " + arg + " is out of range (each number at most " +
                             std::to_string(kMaxCropCoordinate) + " in size)");
    }
    p.path = arg.substr(0, at);
    p.rect = r;
    return p;
}

}  // namespace velkaro
