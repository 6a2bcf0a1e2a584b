#include "velkaro/figure/marks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "velkaro/base/value.h"

namespace velkaro {
namespace {

std::optional<double> number_of(std::string_view text) {
    const std::string s = trim(text);
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string short_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

std::string_view mark_kind_name(MarkKind kind) {
    static constexpr std::array<std::string_view, kMarkKinds.size()> names = {"arrow", "double-arrow", "line", "rect",
                                                                              "ellipse"};
    return names[static_cast<std::size_t>(kind)];
}

std::optional<MarkKind> mark_kind_of(std::string_view name) {
    for (MarkKind k : kMarkKinds)
        if (mark_kind_name(k) == name) return k;
    return std::nullopt;
}

std::string_view mark_kind_title(MarkKind kind) {
    static constexpr std::array<std::string_view, kMarkKinds.size()> titles = {"Arrow", "Double arrow", "Line",
                                                                               "Rectangle", "Ellipse"};
    return titles[static_cast<std::size_t>(kind)];
}

std::optional<MarkWidth> parse_mark_width(std::string_view typed) {
    const std::string kept = trim(typed);
    std::string_view text = kept;
    MarkWidth w;
    w.unit = MarkWidth::Unit::px;
    if (text.size() >= 2 && text.substr(text.size() - 2) == "pt") {
        w.unit = MarkWidth::Unit::pt;
        text.remove_suffix(2);
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "px") {
        text.remove_suffix(2);
    }
    const auto v = number_of(text);
    if (!v || !(*v > 0)) return std::nullopt;
    if (*v > (w.unit == MarkWidth::Unit::pt ? kMaxMarkPt : kMaxMarkPx)) return std::nullopt;
    w.value = *v;
    return w;
}

std::string mark_width_text(const MarkWidth& width) {
    return short_number(width.value) + (width.unit == MarkWidth::Unit::pt ? "pt" : "px");
}

double mark_width_pixels(const MarkWidth& width, int dpi) {
    return width.unit == MarkWidth::Unit::px ? width.value : width.value * std::max(1, dpi) / 72.0;
}

double mark_width_points(const MarkWidth& width, int dpi) {
    return width.unit == MarkWidth::Unit::pt ? width.value : width.value * 72.0 / std::max(1, dpi);
}

Mark box_mark(MarkKind kind, double x, double y, double w, double h) {
    Mark m;
    m.kind = kind;
    m.x1 = x;
    m.y1 = y;
    m.x2 = x + w;
    m.y2 = y + h;
    return m;
}

std::string_view colour_bar_side_name(ColourBarSide side) { return side == ColourBarSide::right ? "right" : "bottom"; }

std::optional<ColourBarSide> colour_bar_side_of(std::string_view text) {
    const std::string name = trim(text);
    if (name == "right") return ColourBarSide::right;
    if (name == "bottom") return ColourBarSide::bottom;
    return std::nullopt;
}

ArrowShape arrow_shape(PointD from, PointD to, double width, bool both_ends) {
    ArrowShape s{from, to, {}};
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !(width > 0)) return s;
    const double ux = dx / length, uy = dy / length;
    const double head = std::min(4.5 * width, length / (both_ends ? 2 : 1));
    // The head's proportions stay when it is shortened.
    const double half = head * (3.5 / 2) / 4.5;
    const auto head_at = [&](PointD tip, double sx, double sy) {
        const PointD base{tip.x - sx * head, tip.y - sy * head};
        return std::array<PointD, 3>{tip, PointD{base.x - sy * half, base.y + sx * half},
                                     PointD{base.x + sy * half, base.y - sx * half}};
    };
    // The shaft reaches a little into each head, so no seam shows between them.
    const double into = head * 0.8;
    s.heads.push_back(head_at(to, ux, uy));
    s.shaft_to = {to.x - ux * into, to.y - uy * into};
    if (both_ends) {
        s.heads.push_back(head_at(from, -ux, -uy));
        s.shaft_from = {from.x + ux * into, from.y + uy * into};
    }
    return s;
}

Path mark_path(MarkKind kind, PointD a, PointD b, double width) {
    Path p;
    switch (kind) {
        case MarkKind::arrow:
        case MarkKind::double_arrow: {
            const ArrowShape s = arrow_shape(a, b, width, kind == MarkKind::double_arrow);
            p.move_to(s.shaft_from.x, s.shaft_from.y).line_to(s.shaft_to.x, s.shaft_to.y);
            break;
        }
        case MarkKind::line: p.move_to(a.x, a.y).line_to(b.x, b.y); break;
        case MarkKind::rect:
            p.rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
            break;
        case MarkKind::ellipse:
            p.ellipse((a.x + b.x) / 2, (a.y + b.y) / 2, std::abs(b.x - a.x) / 2, std::abs(b.y - a.y) / 2);
            break;
    }
    return p;
}

std::vector<ColourBarTick> colour_bar_ticks(double start, double end) {
    if (start > end) std::swap(start, end);
    const auto label = [](double v, int decimals) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        std::string s = buf;
        if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
        return s;
    };
    if (!std::isfinite(start) || !std::isfinite(end)) return {};
    const double range = end - start;
    if (!(range > 0) || !std::isfinite(range)) return {{start, label(start, 6)}};
    // Steps from well below the range upwards: the first with at most seven ticks, unless it
    // gives fewer than three.
    const int top = static_cast<int>(std::ceil(std::log10(range)));
    std::vector<ColourBarTick> fallback;
    for (int n = top - 3; n <= top + 1; ++n) {
        for (const int m : {1, 2, 5}) {
            // k x m x 10^n, computed so that decimal steps come out as their decimals.
            const auto value = [&](long long k) {
                return n >= 0 ? static_cast<double>(k * m) * std::pow(10.0, n)
                              : static_cast<double>(k * m) / std::pow(10.0, -n);
            };
            const double step = m * std::pow(10.0, n);
            const long long first = static_cast<long long>(std::ceil(start / step - 1e-9));
            const long long last = static_cast<long long>(std::floor(end / step + 1e-9));
            const long long count = last - first + 1;
            if (count > 7) continue;
            std::vector<ColourBarTick> ticks;
            for (long long k = first; k <= last; ++k) ticks.push_back({value(k), label(value(k), std::max(0, -n))});
            if (count >= 3) return ticks;
            if (fallback.empty()) fallback = std::move(ticks);
        }
    }
    return fallback;
}

Rgb colour_bar_colour(const ChannelDisplay& channel, double fraction) {
    const DisplayWindow w = channel.window.value_or(DisplayWindow{});
    const double v = w.start + std::clamp(fraction, 0.0, 1.0) * (w.end - w.start);
    return channel.lut.colors()[static_cast<std::size_t>(display_level(v, w, channel.gamma, channel.invert))];
}

std::string zoom_text(double zoom) {
    char buf[32];
    const double tenths = std::round(zoom * 10) / 10;
    if (zoom >= 10 || tenths == std::round(tenths)) {
        std::snprintf(buf, sizeof buf, "%.0f", std::round(zoom));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f", tenths);
    }
    return std::string(buf) + "\u00d7";
}

std::string with_zoom(const std::string& text, std::optional<double> zoom) {
    static constexpr std::string_view key = "{zoom}";
    if (text.find(key) == std::string::npos) return text;
    const std::string z = zoom ? zoom_text(*zoom) : std::string();
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, key.size(), key) == 0) {
            out += z;
            i += key.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace velkaro
