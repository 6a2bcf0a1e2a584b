#include "velkaro/cli/display_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <cmath>

#include "velkaro/figure/annotation.h"
#include "velkaro/image/calibration.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// A count from 1, as channels, slices and frames are numbered.
std::optional<int> count_from_one(std::string_view s) {
    s = trimmed(s);
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size() || v < 1) return std::nullopt;
    return v;
}

// "A" or "A:2": the letter (made upper case) and the channel.
std::pair<std::string, std::optional<int>> panel_and_channel(std::string_view key, const std::string& option,
                                                             bool channel_allowed) {
    key = trimmed(key);
    const std::size_t colon = key.find(':');
    std::string letter(trimmed(key.substr(0, colon)));
    for (char& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool letters = !letter.empty() && letter.size() <= 3 &&
                         std::all_of(letter.begin(), letter.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!letters) throw DisplayOptionError(option + " needs a panel letter such as A, not " + std::string(key));
    if (colon == std::string_view::npos) return {letter, std::nullopt};
    const auto channel = count_from_one(key.substr(colon + 1));
    if (!channel_allowed || !channel) {
        throw DisplayOptionError(channel_allowed ? option + " needs a channel from 1 after the colon, not " + std::string(key)
                                                 : option + " takes a panel letter without a channel, not " + std::string(key));
    }
    return {letter, channel};
}

// "#rrggbb" exactly, as a colour.
std::optional<Rgb> colour_of(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
        unsigned v = 0;
        const auto res = std::from_chars(text.data() + 1 + 2 * k, text.data() + 3 + 2 * k, v, 16);
        if (res.ec != std::errc() || res.ptr != text.data() + 3 + 2 * k) return std::nullopt;
        c[k] = static_cast<std::uint8_t>(v);
    }
    return Rgb{c[0], c[1], c[2]};
}

ChannelLut lut_named(std::string_view name, const std::string& option) {
    if (const auto lut = lut_from_name(trimmed(name))) return *lut;
    if (const auto colour = colour_of(trimmed(name))) return lut_for_color(*colour);
    std::string names;
    for (NamedLut l : kNamedLuts) names += (names.empty() ? "" : ", ") + std::string(lut_name(l));
    throw DisplayOptionError(option + ": " + std::string(trimmed(name)) + " is no colour table (" + names +
                             ", or a colour #rrggbb)");
}

std::string channel_count_text(int n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

void check_channel(const DisplayOption& o, const ImageInfo& info, int channel, const char* option) {
    if (channel > info.layout.channels) {
        throw DisplayOptionError(std::string(option) + " names channel " + std::to_string(channel) +
                                 " of panel " + o.panel + ", which has " + channel_count_text(info.layout.channels));
    }
}

}  // namespace

bool is_display_option(std::string_view name) {
    return name == "--display" || name == "--lut" || name == "--channels" || name == "--plane" ||
           name == "--invert" || name == "--project";
}

namespace {

// "max", "max:3-10": the method and, when given, the slices from 1.
void parse_projection(DisplayOption& o, std::string_view rest, const std::string& value) {
    const std::size_t colon = rest.find(':');
    const auto method = projection_from_name(trimmed(rest.substr(0, colon)));
    const auto usage = [&value] {
        return DisplayOptionError("--project needs max, mean, min or sum, optionally with slices from 1 such as "
                                  "A=max or A=max:3-10, not " + value);
    };
    if (!method) throw usage();
    o.method = *method;
    if (colon == std::string_view::npos) return;
    const std::string_view range = rest.substr(colon + 1);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) throw usage();
    const auto first = count_from_one(range.substr(0, dash)), last = count_from_one(range.substr(dash + 1));
    if (!first || !last) throw usage();
    if (*last < *first) throw DisplayOptionError("--project needs the first slice at or below the last, not " + value);
    o.slices = std::pair{*first, *last};
}

}  // namespace

DisplayOption parse_display_option(std::string_view name, const std::string& value) {
    const std::string option(name);
    DisplayOption o;
    const std::size_t eq = value.find('=');
    if (name == "--invert") {
        o.kind = DisplayOptionKind::invert;
        if (eq != std::string::npos) throw DisplayOptionError("--invert needs A or A:2, not " + value);
        std::tie(o.panel, o.channel) = panel_and_channel(value, option, true);
        return o;
    }
    if (eq == std::string::npos) throw DisplayOptionError(option + " needs PANEL=VALUE, not " + value);
    const std::string_view key = std::string_view(value).substr(0, eq);
    const std::string_view rest = std::string_view(value).substr(eq + 1);
    if (name == "--display") {
        o.kind = DisplayOptionKind::display;
        std::tie(o.panel, o.channel) = panel_and_channel(key, option, true);
        const auto parts = split(rest, ',');
        std::optional<double> start, end;
        if (parts.size() == 2 || parts.size() == 3) {
            start = parse_decimal(parts[0]);
            end = parse_decimal(parts[1]);
        }
        if (!start || !end || !std::isfinite(*start) || !std::isfinite(*end)) {
            throw DisplayOptionError("--display needs START,END or START,END,GAMMA, not " + value);
        }
        if (!(*start < *end)) throw DisplayOptionError("--display needs START below END, not " + value);
        if (!is_usable_window(*start, *end)) {
            throw DisplayOptionError("--display needs START and END whose difference is a finite number, not " +
                                     value);
        }
        o.window = {*start, *end};
        if (parts.size() == 3) {
            o.gamma = parse_decimal(parts[2]);
            if (!o.gamma || !(*o.gamma >= kMinGamma && *o.gamma <= kMaxGamma)) {
                throw DisplayOptionError("--display needs a gamma from 0.1 to 10, not " + value);
            }
        }
    } else if (name == "--lut") {
        o.kind = DisplayOptionKind::lut;
        std::tie(o.panel, o.channel) = panel_and_channel(key, option, false);
        o.lut = lut_named(rest, option);
    } else if (name == "--channels") {
        o.kind = DisplayOptionKind::channels;
        std::tie(o.panel, o.channel) = panel_and_channel(key, option, false);
        for (std::string_view entry : split(rest, ',')) {
            const std::size_t colon = entry.find(':');
            const auto c = count_from_one(entry.substr(0, colon));
            if (!c) throw DisplayOptionError("--channels needs channels from 1 such as A=1:red,2:green, not " + value);
            std::optional<ChannelLut> lut;
            if (colon != std::string_view::npos) lut = lut_named(entry.substr(colon + 1), option);
            const bool repeated = std::any_of(o.channels.begin(), o.channels.end(),
                                              [&](const auto& e) { return e.first == *c; });
            if (repeated) throw DisplayOptionError("--channels names channel " + std::to_string(*c) + " twice: " + value);
            o.channels.emplace_back(*c, lut);
        }
    } else if (name == "--project") {
        o.kind = DisplayOptionKind::project;
        std::tie(o.panel, o.channel) = panel_and_channel(key, option, false);
        parse_projection(o, rest, value);
    } else if (name == "--plane") {
        o.kind = DisplayOptionKind::plane;
        std::tie(o.panel, o.channel) = panel_and_channel(key, option, false);
        for (std::string_view part : split(rest, ',')) {
            part = trimmed(part);
            const char axis = part.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
            const auto n = part.empty() ? std::nullopt : count_from_one(part.substr(1));
            std::optional<int>& field = axis == 'z' ? o.z : o.t;
            if ((axis != 'z' && axis != 't') || !n || field) {
                throw DisplayOptionError("--plane needs z and t from 1 such as A=z5,t1, not " + value);
            }
            field = n;
        }
    } else {
        throw DisplayOptionError("unknown option " + option);
    }
    return o;
}

std::vector<std::string> display_option_panels(const std::vector<DisplayOption>& options) {
    std::vector<std::string> out;
    for (const DisplayOption& o : options)
        if (std::find(out.begin(), out.end(), o.panel) == out.end()) out.push_back(o.panel);
    return out;
}

DisplaySettings apply_display_options(DisplaySettings s, const ImageInfo& info,
                                      const std::vector<DisplayOption>& options,
                                      const std::string& letter, MergeColours colours) {
    s = fit_display(std::move(s), info, colours);
    const auto each = [&](DisplayOptionKind kind, const auto& fn) {
        for (const DisplayOption& o : options)
            if (o.kind == kind && o.panel == letter) fn(o);
    };
    each(DisplayOptionKind::plane, [&](const DisplayOption& o) {
        if (o.z && *o.z > info.layout.slices) {
            throw DisplayOptionError("--plane names slice z" + std::to_string(*o.z) + " of panel " + letter +
                                     ", which has " + std::to_string(info.layout.slices));
        }
        if (o.t && *o.t > info.layout.frames) {
            throw DisplayOptionError("--plane names frame t" + std::to_string(*o.t) + " of panel " + letter +
                                     ", which has " + std::to_string(info.layout.frames));
        }
        if (o.z) s.z = *o.z - 1;
        if (o.t) s.t = *o.t - 1;
    });
    each(DisplayOptionKind::project, [&](const DisplayOption& o) {
        const int slices = info.layout.slices;
        if (slices < 2) {
            throw DisplayOptionError("--project needs a stack of slices; panel " + letter + " has one slice");
        }
        const auto [first, last] = o.slices.value_or(std::pair{1, slices});
        if (last > slices) {
            throw DisplayOptionError("--project names slice " + std::to_string(last) + " of panel " + letter +
                                     ", which has " + std::to_string(slices));
        }
        const SampleType before = s.projection ? projected_type(info.type, s.projection->method) : info.type;
        s.projection = Projection{o.method, first - 1, last - 1};
        // Sums and means are of another scale than the samples: their windows start automatic.
        if (projected_type(info.type, o.method) != before) {
            const DisplaySettings fresh = default_display(info.layout.channels, slices, SampleType::f32, info.layout.hints);
            for (std::size_t c = 0; c < s.channels.size() && c < fresh.channels.size(); ++c) s.channels[c].window = fresh.channels[c].window;
        }
    });
    each(DisplayOptionKind::channels, [&](const DisplayOption& o) {
        for (const auto& [c, lut] : o.channels) check_channel(o, info, c, "--channels");
        for (ChannelDisplay& ch : s.channels) ch.active = false;
        for (const auto& [c, lut] : o.channels) {
            ChannelDisplay& ch = s.channels[static_cast<std::size_t>(c - 1)];
            ch.active = true;
            if (lut) ch.lut = *lut;
        }
    });
    each(DisplayOptionKind::lut, [&](const DisplayOption& o) {
        const auto shown = std::count_if(s.channels.begin(), s.channels.end(), [](const ChannelDisplay& c) { return c.active; });
        if (shown != 1) {
            throw DisplayOptionError("--lut sets the table of a panel that shows one channel; panel " + letter +
                                     " shows " + channel_count_text(static_cast<int>(shown)) +
                                     " (choose them with --channels " + letter + "=1:green,…)");
        }
        for (ChannelDisplay& ch : s.channels)
            if (ch.active) ch.lut = o.lut;
    });
    const auto channels_of = [&](const DisplayOption& o, const char* option) {
        std::vector<ChannelDisplay*> out;
        if (o.channel) {
            check_channel(o, info, *o.channel, option);
            out.push_back(&s.channels[static_cast<std::size_t>(*o.channel - 1)]);
        } else {
            for (ChannelDisplay& ch : s.channels) out.push_back(&ch);
        }
        return out;
    };
    each(DisplayOptionKind::display, [&](const DisplayOption& o) {
        for (ChannelDisplay* ch : channels_of(o, "--display")) {
            ch->window = o.window;
            if (o.gamma) ch->gamma = *o.gamma;
        }
    });
    each(DisplayOptionKind::invert, [&](const DisplayOption& o) {
        for (ChannelDisplay* ch : channels_of(o, "--invert")) ch->invert = true;
    });
    return s;
}

void apply_display_options(std::vector<PanelSpec>& panels, const std::vector<DisplayOption>& options) {
    for (const std::string& letter : display_option_panels(options)) {
        std::size_t index = panels.size();
        for (std::size_t i = 0; i < panels.size(); ++i)
            if (_panel_label(static_cast<int>(i)) == letter) index = i;
        if (index == panels.size() || panels[index].empty) {
            throw DisplayOptionError("a display option names panel " + letter + ", which holds no image");
        }
        PanelSpec& p = panels[index];
        const ImageInfo info = read_image_info(p.path, p.series);
        const DisplaySettings base =
            p.display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}});
        p.display = apply_display_options(base, info, options, letter, p.merge_colours);
    }
}

namespace {

// "A" made upper case, or nothing when it is no panel letter.
std::optional<std::string> panel_letter(std::string_view text) {
    std::string letter(trimmed(text));
    for (char& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool letters = !letter.empty() && letter.size() <= 3 &&
                         std::all_of(letter.begin(), letter.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!letters) return std::nullopt;
    return letter;
}

}  // namespace

std::pair<std::string, int> parse_series_option(const std::string& v) {
    const std::size_t eq = v.find('=');
    const auto letter = eq == std::string::npos ? std::nullopt : panel_letter(std::string_view(v).substr(0, eq));
    int n = 0;
    const std::string number = eq == std::string::npos ? std::string() : std::string(trimmed(std::string_view(v).substr(eq + 1)));
    const auto r = std::from_chars(number.data(), number.data() + number.size(), n);
    if (!letter || number.empty() || r.ec != std::errc{} || r.ptr != number.data() + number.size() || n < 1) {
        throw DisplayOptionError("--series needs a panel letter and a picture from 1 such as A=2, not " + v);
    }
    return {*letter, n - 1};
}

std::vector<std::string> parse_link_option(const std::string& v) {
    std::vector<std::string> group;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = v.find(',', start);
        const auto letter = panel_letter(std::string_view(v).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!letter || std::find(group.begin(), group.end(), *letter) != group.end()) {
            throw DisplayOptionError("--link-display needs two or more different panel letters such as A,B,C, not " + v);
        }
        group.push_back(*letter);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (group.size() < 2) throw DisplayOptionError("--link-display needs two or more different panel letters such as A,B,C, not " + v);
    return group;
}

}  // namespace velkaro
