#include "velkaro/cli/mark_options.h"

#include <array>
#include <charconv>
#include <cmath>

#include "velkaro/cli/option_table.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

constexpr std::array<std::string_view, 8> kNames = {"--arrow", "--double-arrow", "--line",  "--rect",
                                                    "--ellipse", "--inset",      "--colour-bar", "--nearest"};

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.emplace_back(trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    double v = 0;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || std::abs(v) > 1e9) return std::nullopt;
    return v;
}

std::optional<Rgb> colour(const std::string& s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    if (s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) return std::nullopt;
    return _hex_to_rgb(Value(s));
}

// "A=rest": the letter and the rest.
std::pair<std::string, std::string> letter_and(std::string_view name, const std::string& value, const char* form) {
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos || trim(value.substr(0, eq)).empty()) {
        throw UsageError(std::string(name) + " needs " + form + ", not " + value);
    }
    return {trim(value.substr(0, eq)), value.substr(eq + 1)};
}

int panel_index(const Figure& f, const std::string& letter, std::string_view flag) {
    for (std::size_t i = 0; i < f.panels.size(); ++i)
        if (_panel_label(static_cast<int>(i)) == letter) return static_cast<int>(i);
    throw UsageError(std::string(flag) + " names no panel of the figure: " + letter);
}

}  // namespace

bool is_mark_option(std::string_view name) {
    for (std::string_view n : kNames)
        if (n == name) return true;
    return false;
}

MarkOption parse_mark_option(std::string_view name, const std::string& value) {
    MarkOption o;
    if (name == "--nearest") {
        o.kind = MarkOptionKind::nearest;
        o.panel = trim(value);
        if (o.panel.empty()) throw UsageError("--nearest needs a panel letter");
        return o;
    }
    if (name == "--colour-bar") {
        o.kind = MarkOptionKind::colour_bar;
        const std::size_t eq = value.find('=');
        o.panel = trim(value.substr(0, eq));
        if (eq != std::string::npos) {
            const auto side = colour_bar_side_of(value.substr(eq + 1));
            if (!side) throw UsageError("--colour-bar takes A, A=right or A=bottom, not " + value);
            o.side = *side;
        }
        if (o.panel.empty()) throw UsageError("--colour-bar needs a panel letter");
        return o;
    }
    if (name == "--inset") {
        o.kind = MarkOptionKind::inset;
        const auto [letter, rest] = letter_and(name, value, "B=A@X,Y,W,H");
        o.panel = letter;
        const std::size_t at = rest.find('@');
        const auto parts = at == std::string::npos ? std::vector<std::string>{} : split(rest.substr(at + 1), ',');
        std::array<long long, 4> r{};
        // "B= @…" names no source once trimmed, as "B=@…" does.
        bool ok = parts.size() == 4 && !trim(rest.substr(0, at)).empty();
        for (std::size_t k = 0; ok && k < 4; ++k) {
            const auto v = number(parts[k]);
            ok = v && *v == std::floor(*v) && std::abs(*v) <= 1 << 30;
            if (ok) r[k] = static_cast<long long>(*v);
        }
        if (!ok || r[2] < 1 || r[3] < 1) {
            throw UsageError("--inset needs B=A@X,Y,W,H with whole numbers and W, H at least 1, not " + value);
        }
        o.source = trim(rest.substr(0, at));
        o.region = {static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3])};
        return o;
    }
    const std::optional<MarkKind> kind = name == "--arrow"          ? MarkKind::arrow
                                         : name == "--double-arrow" ? MarkKind::double_arrow
                                         : name == "--line"         ? MarkKind::line
                                         : name == "--rect"         ? MarkKind::rect
                                         : name == "--ellipse"      ? std::optional<MarkKind>(MarkKind::ellipse)
                                                                    : std::nullopt;
    if (!kind) throw UsageError("unknown mark " + std::string(name));
    const bool box = is_box_mark(*kind);
    const char* form = box ? "A=X,Y,W,H[,#rrggbb][,WIDTH]" : "A=X1,Y1,X2,Y2[,#rrggbb][,WIDTH]";
    const auto [letter, rest] = letter_and(name, value, form);
    o.panel = letter;
    const std::vector<std::string> parts = split(rest, ',');
    std::array<double, 4> v{};
    bool ok = parts.size() >= 4 && parts.size() <= 6;
    for (std::size_t k = 0; ok && k < 4; ++k) {
        const auto n = number(parts[k]);
        ok = n.has_value();
        if (ok) v[k] = *n;
    }
    if (ok && box) ok = v[2] > 0 && v[3] > 0;
    if (!ok) throw UsageError(std::string(name) + " needs " + form + ", not " + value);
    o.mark = box ? box_mark(*kind, v[0], v[1], v[2], v[3]) : Mark{*kind, v[0], v[1], v[2], v[3], {}, {}, {}};
    for (std::size_t k = 4; k < parts.size(); ++k) {
        if (!parts[k].empty() && parts[k][0] == '#') {
            const auto c = colour(parts[k]);
            if (!c || o.mark.color) throw UsageError(std::string(name) + ": " + parts[k] + " is not one colour #rrggbb");
            o.mark.color = c;
        } else {
            const auto w = parse_mark_width(parts[k]);
            if (!w || o.mark.width) {
                throw UsageError(std::string(name) + ": " + parts[k] + " is not a width (2 for pixels, 1pt for points)");
            }
            o.mark.width = w;
        }
    }
    return o;
}

void apply_mark_options(Figure& figure, const std::vector<MarkOption>& options) {
    for (const MarkOption& o : options) {
        const std::string flag = o.kind == MarkOptionKind::inset        ? "--inset"
                                 : o.kind == MarkOptionKind::colour_bar ? "--colour-bar"
                                 : o.kind == MarkOptionKind::nearest    ? "--nearest"
                                                                        : "--" + std::string(mark_kind_name(o.mark.kind));
        const int i = panel_index(figure, o.panel, flag);
        PanelContent& p = figure.panels[static_cast<std::size_t>(i)];
        switch (o.kind) {
            case MarkOptionKind::shape: p.marks.push_back(o.mark); break;
            case MarkOptionKind::colour_bar: p.colour_bar = ColourBarSetting{o.side, -1, std::nullopt, std::nullopt}; break;
            case MarkOptionKind::nearest: p.nearest = true; break;
            case MarkOptionKind::inset: {
                const int source = panel_index(figure, o.source, flag);
                if (source == i) throw UsageError("--inset " + o.panel + " cannot show a region of itself");
                if (figure.panels[static_cast<std::size_t>(source)].path.empty()) {
                    throw UsageError("--inset " + o.panel + ": panel " + o.source + " holds no picture");
                }
                figure = with_inset(std::move(figure), i, source, o.region);
                break;
            }
        }
    }
    figure = with_insets_followed(std::move(figure));
}

}  // namespace velkaro
