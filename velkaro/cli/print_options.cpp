#include "velkaro/cli/print_options.h"

#include <array>
#include <cstdio>
#include <optional>

#include "velkaro/base/value.h"

namespace velkaro {
namespace {

struct PointOption {
    std::string_view name;
    double PrintSettings::*field;
};

constexpr std::array<PointOption, 4> kPointOptions = {{
    {"--letter-size", &PrintSettings::letter_pt},
    {"--label-size", &PrintSettings::label_pt},
    {"--bar-thickness", &PrintSettings::bar_thickness_pt},
    {"--line-width", &PrintSettings::line_width_pt},
}};

std::string quoted(std::string_view v) { return "\"" + std::string(v) + "\""; }

}  // namespace

bool is_print_option(std::string_view name) {
    if (name == "--width") return true;
    for (const PointOption& o : kPointOptions)
        if (o.name == name) return true;
    return false;
}

void apply_print_option(std::string_view name, std::string_view value, PrintSettings& print) {
    if (name == "--width") {
        if (trim(value) == "natural") {
            print.width_mm.reset();
            return;
        }
        const auto mm = usable_print_width_mm(parse_length_mm(value));
        if (!mm) {
            char range[96];
            std::snprintf(range, sizeof range, "%.0f to %.0f mm", kMinPrintWidthMm, kMaxPrintWidthMm);
            throw PrintOptionError("--width needs a width from " + std::string(range) +
                                   " (such as 183mm, 18.3cm or 7.2in) or natural, not " +
                                   quoted(value));
        }
        print.width_mm = mm;
        return;
    }
    for (const PointOption& o : kPointOptions) {
        if (o.name != name) continue;
        const auto pt = usable_points(parse_points(value));
        if (!pt) {
            throw PrintOptionError(std::string(name) +
                                   " needs a size in points above 0 and at most 100 (such as " +
                                   "8pt), not " + quoted(value));
        }
        print.*o.field = *pt;
        return;
    }
    throw PrintOptionError("unknown option " + std::string(name));
}

}  // namespace velkaro
