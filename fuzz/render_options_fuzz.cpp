// The values of velkaro-render's flags, each read by the function that reads it from the command
// line: the first byte picks the flag, the rest is its value. Every value is either refused with
// a reason or gives what the flag documents.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velkaro/cli/display_options.h"
#include "velkaro/cli/mark_options.h"
#include "velkaro/cli/option_table.h"
#include "velkaro/cli/print_options.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/state/figure.h"

namespace {

using namespace velkaro;

constexpr std::string_view kFlags[] = {
    "--display",     "--lut",        "--channels",      "--plane",      "--invert",     "--width",
    "--letter-size", "--label-size", "--bar-thickness", "--line-width", "--pixel-size", "--dpi",
    "--project",     "--series",     "--link-display", "--arrow",      "--rect",       "--inset",
    "--colour-bar",  "--nearest"};

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_letter(const std::string& p) {
    if (p.empty() || p.size() > 3) return false;
    for (char c : p)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

void check_display_option(const DisplayOption& o) {
    check(is_letter(o.panel));
    check(!o.channel || *o.channel >= 1);
    switch (o.kind) {
        case DisplayOptionKind::display:
            check(std::isfinite(o.window.start) && std::isfinite(o.window.end) &&
                  o.window.start < o.window.end);
            check(!o.gamma || (*o.gamma >= kMinGamma && *o.gamma <= kMaxGamma));
            break;
        case DisplayOptionKind::lut:
        case DisplayOptionKind::plane:
            check(!o.channel);
            check(!o.z || *o.z >= 1);
            check(!o.t || *o.t >= 1);
            check(o.kind == DisplayOptionKind::lut || o.z || o.t);
            break;
        case DisplayOptionKind::channels:
            check(!o.channel && !o.channels.empty());
            for (std::size_t i = 0; i < o.channels.size(); ++i) {
                check(o.channels[i].first >= 1);
                for (std::size_t j = 0; j < i; ++j)
                    check(o.channels[j].first != o.channels[i].first);
            }
            break;
        case DisplayOptionKind::invert:
            break;
        case DisplayOptionKind::project:
            check(!o.channel);
            check(!o.slices || (o.slices->first >= 1 && o.slices->second >= o.slices->first));
            break;
    }
}

void check_print(std::string_view flag, const PrintSettings& p) {
    const PrintSettings defaults;
    check(p.natural() || (*p.width_mm >= kMinPrintWidthMm && *p.width_mm <= kMaxPrintWidthMm));
    for (const double pt : {p.letter_pt, p.label_pt, p.bar_thickness_pt, p.line_width_pt})
        check(std::isfinite(pt) && pt > 0 && pt <= kMaxPrintPt);
    // Only the flag's own setting changes.
    if (flag != "--width") check(p.width_mm == defaults.width_mm);
    if (flag != "--letter-size") check(p.letter_pt == defaults.letter_pt);
    if (flag != "--label-size") check(p.label_pt == defaults.label_pt);
    if (flag != "--bar-thickness") check(p.bar_thickness_pt == defaults.bar_thickness_pt);
    if (flag != "--line-width") check(p.line_width_pt == defaults.line_width_pt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view flag = kFlags[data[0] % std::size(kFlags)];
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    if (is_display_option(flag)) {
        try {
            check_display_option(parse_display_option(flag, value));
        } catch (const DisplayOptionError& e) {
            check(*e.what() != '\0');
        }
    } else if (is_print_option(flag)) {
        PrintSettings p;
        try {
            apply_print_option(flag, value, p);
            check_print(flag, p);
        } catch (const PrintOptionError& e) {
            check(*e.what() != '\0');
            check(p == PrintSettings{});
        }
    } else if (flag == "--series") {
        try {
            const auto [letter, series] = parse_series_option(value);
            check(is_letter(letter) && series >= 0);
        } catch (const DisplayOptionError& e) {
            check(*e.what() != '\0');
        }
    } else if (flag == "--link-display") {
        try {
            const std::vector<std::string> group = parse_link_option(value);
            check(group.size() >= 2);
            for (std::size_t i = 0; i < group.size(); ++i) {
                check(is_letter(group[i]));
                for (std::size_t j = 0; j < i; ++j) check(group[j] != group[i]);
            }
        } catch (const DisplayOptionError& e) {
            check(*e.what() != '\0');
        }
    } else if (is_mark_option(flag)) {
        try {
            const MarkOption o = parse_mark_option(flag, value);
            check(!o.panel.empty());
            const Mark& m = o.mark;
            check(std::isfinite(m.x1) && std::isfinite(m.y1) && std::isfinite(m.x2) && std::isfinite(m.y2));
            if (flag == "--rect") check(m.x2 > m.x1 && m.y2 > m.y1);
            if (m.width) check(m.width->value > 0 && std::isfinite(m.width->value));
            if (flag == "--inset") check(!o.source.empty() && o.region.width >= 1 && o.region.height >= 1);
        } catch (const UsageError& e) {
            check(*e.what() != '\0');
        }
    } else if (flag == "--pixel-size") {
        // The size after "LETTER=": above 0 and at most 1 m, in µm.
        if (const auto um = parse_pixel_size_um(value))
            check(std::isfinite(*um) && *um > 0 && *um <= 1e6);
    } else {
        const TypedNumber dpi = export_dpi_setting(value);
        check(dpi.text == value && dpi.value >= 1 && dpi.value <= 10000);
    }
    return 0;
}
