#include "velkaro/files/display_document.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkaro {
namespace {

std::string number_text(double d) { return Value(d).dump(); }

std::string quoted(std::string_view key) { return "\u201c" + std::string(key) + "\u201d"; }

constexpr char kHex[] = "0123456789abcdef";

std::string hex_byte(std::uint8_t b) { return {kHex[b >> 4], kHex[b & 15]}; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb" exactly.
std::optional<Rgb> hex_color(const std::string& s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    std::uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = hex_digit(s[static_cast<std::size_t>(1 + 2 * k)]);
        const int lo = hex_digit(s[static_cast<std::size_t>(2 + 2 * k)]);
        if (hi < 0 || lo < 0) return std::nullopt;
        c[k] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{c[0], c[1], c[2]};
}

std::optional<long long> whole(const Value& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) return static_cast<long long>(std::min<unsigned long long>(v.get<unsigned long long>(), 1ULL << 40));
    return std::nullopt;
}

std::optional<double> finite(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::string channel_text(const ChannelDisplay& c) {
    std::string out = "{\"active\": ";
    out += c.active ? "true" : "false";
    out += ", \"lut\": " + lut_text(c.lut);
    out += ", \"window\": ";
    out += c.window ? "[" + number_text(c.window->start) + ", " + number_text(c.window->end) + "]"
                    : "null";
    out += ", \"gamma\": " + number_text(c.gamma);
    out += ", \"invert\": ";
    out += c.invert ? "true" : "false";
    return out + "}";
}

// {"method": "max", "slices": [first, last]}, slices from 1; none, with a sentence, for
// anything else.
std::optional<Projection> read_projection(const Value& v, const std::string& name, std::vector<std::string>& problems) {
    const std::string key = name + ": " + quoted("projection");
    std::optional<ProjectionMethod> method;
    std::optional<long long> first, last;
    if (v.is_object()) {
        if (const auto m = v.find("method"); m != v.end() && m->is_string()) method = projection_from_name(m->get<std::string>());
        if (const auto r = v.find("slices"); r != v.end() && r->is_array() && r->size() == 2) {
            first = whole((*r)[0]);
            last = whole((*r)[1]);
        }
    }
    if (!method || !first || !last || *first < 1 || *last < *first || *last > (1LL << 30)) {
        problems.push_back(key + " is not {\"method\": max, mean, min or sum, \"slices\": [first, last]}; one slice is shown.");
        return std::nullopt;
    }
    return Projection{*method, static_cast<int>(*first - 1), static_cast<int>(*last - 1)};
}

}  // namespace

std::string lut_text(const ChannelLut& lut) {
    if (lut.is_named()) return "\"" + std::string(lut_name(lut.named())) + "\"";
    if (lut.is_ramp()) {
        const Rgb c = lut.color();
        return "\"#" + hex_byte(c.r) + hex_byte(c.g) + hex_byte(c.b) + "\"";
    }
    std::string hex;
    const ColorTable& t = lut.colors();
    for (int part = 0; part < 3; ++part)
        for (const Rgb& c : t) hex += hex_byte(part == 0 ? c.r : part == 1 ? c.g : c.b);
    return "{\"table\": \"" + hex + "\"}";
}

std::optional<ChannelLut> lut_from_value(const Value& v) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (const auto named = lut_from_name(s)) return ChannelLut(*named);
        if (const auto c = hex_color(s)) return lut_for_color(*c);
        return std::nullopt;
    }
    if (!v.is_object()) return std::nullopt;
    const auto t = v.find("table");
    if (t == v.end() || !t->is_string()) return std::nullopt;
    const std::string hex = t->get<std::string>();
    if (hex.size() != 1536) return std::nullopt;
    // Reds, then greens, then blues, as a file's table is stored.
    ColorTable table;
    for (std::size_t i = 0; i < 768; ++i) {
        const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const auto b = static_cast<std::uint8_t>(hi * 16 + lo);
        Rgb& c = table[i % 256];
        (i < 256 ? c.r : i < 512 ? c.g : c.b) = b;
    }
    return lut_for_table(table);
}

std::string display_settings_text(const DisplaySettings& s) {
    std::string out = "{\"z\": " + std::to_string(s.z + 1) + ", \"t\": " + std::to_string(s.t + 1) +
                      ", \"channels\": [";
    for (std::size_t c = 0; c < s.channels.size(); ++c) {
        if (c > 0) out += ", ";
        out += channel_text(s.channels[c]);
    }
    out += "]";
    if (s.nan_background) out += ", \"nan\": \"background\"";
    if (s.projection) {
        out += ", \"projection\": {\"method\": \"" + std::string(projection_name(s.projection->method)) +
               "\", \"slices\": [" + std::to_string(s.projection->first + 1) + ", " +
               std::to_string(s.projection->last + 1) + "]}";
    }
    return out + "}";
}

std::optional<DisplaySettings> read_display_settings(const Value& v, const std::string& who,
                                      std::vector<std::string>& problems) {
    DisplaySettings s;
    const std::string name = who + quoted("display");
    if (!v.is_object()) {
        problems.push_back(name + " is not an object; the image's own display is used.");
        return std::nullopt;
    }
    const auto plane = [&](const char* key, int& out) {
        const auto it = v.find(key);
        if (it == v.end()) return;
        const auto n = whole(*it);
        if (n && *n >= 1) {
            // Beyond the file's stack the last plane is shown, and said so when the file is
            // opened (plane_beyond_file); no stack is this deep.
            out = static_cast<int>(std::min<long long>(*n, std::numeric_limits<int>::max()) - 1);
        } else {
            problems.push_back(name + ": " + quoted(key) + " is not a whole number from 1; 1 is used.");
        }
    };
    plane("z", s.z);
    plane("t", s.t);
    if (const auto nan = v.find("nan"); nan != v.end() && !nan->is_null()) {
        if (nan->is_string() && (nan->get_ref<const std::string&>() == "background" || nan->get_ref<const std::string&>() == "low")) {
            s.nan_background = nan->get_ref<const std::string&>() == "background";
        } else {
            problems.push_back(name + ": " + quoted("nan") + " is neither \"background\" nor \"low\"; NaN shows the low end.");
        }
    }
    if (const auto p = v.find("projection"); p != v.end() && !p->is_null()) {
        s.projection = read_projection(*p, name, problems);
    }
    const auto channels = v.find("channels");
    if (channels == v.end() || channels->is_null()) return s;
    if (!channels->is_array()) {
        problems.push_back(name + ": " + quoted("channels") + " is not a list; the image's own channels are used.");
        return s;
    }
    if (channels->size() > kMaxDisplayChannels) {
        problems.push_back(name + ": only the first " + std::to_string(kMaxDisplayChannels) +
                           " channels were read.");
    }
    const std::size_t n = std::min(channels->size(), kMaxDisplayChannels);
    for (std::size_t k = 0; k < n; ++k) {
        const Value& cv = (*channels)[k];
        const std::string where = name + ", channel " + std::to_string(k + 1) + ": ";
        ChannelDisplay c;
        // Displays are written with every table; one without is from before magenta and green.
        c.lut = n == 1 ? NamedLut::grays : default_merge_lut(static_cast<int>(k), MergeColours::red_green);
        if (!cv.is_object()) {
            problems.push_back(where + "not an object; its defaults are used.");
            s.channels.push_back(c);
            continue;
        }
        if (const auto a = cv.find("active"); a != cv.end()) {
            if (a->is_boolean()) {
                c.active = a->get<bool>();
            } else {
                problems.push_back(where + quoted("active") + " is not true or false; it is shown.");
            }
        }
        if (const auto l = cv.find("lut"); l != cv.end()) {
            if (const auto lut = lut_from_value(*l)) {
                c.lut = *lut;
            } else {
                problems.push_back(where + quoted("lut") + " is not a colour table; " +
                                   std::string(lut_name(c.lut.named())) + " is used.");
            }
        }
        if (const auto w = cv.find("window"); w != cv.end() && !w->is_null()) {
            std::optional<double> lo, hi;
            if (w->is_array() && w->size() == 2) {
                lo = finite((*w)[0]);
                hi = finite((*w)[1]);
            }
            if (lo && hi && is_usable_window(*lo, *hi)) {
                c.window = DisplayWindow{*lo, *hi};
            } else {
                problems.push_back(where + quoted("window") +
                                   " is not [start, end] with start below end and a finite width end - start; the automatic window is used.");
            }
        }
        if (const auto g = cv.find("gamma"); g != cv.end()) {
            const auto gamma = finite(*g);
            if (gamma && *gamma >= kMinGamma && *gamma <= kMaxGamma) {
                c.gamma = *gamma;
            } else {
                problems.push_back(where + quoted("gamma") + " is not a number from 0.1 to 10; 1 is used.");
            }
        }
        if (const auto i = cv.find("invert"); i != cv.end()) {
            if (i->is_boolean()) {
                c.invert = i->get<bool>();
            } else {
                problems.push_back(where + quoted("invert") + " is not true or false; it is not inverted.");
            }
        }
        s.channels.push_back(std::move(c));
    }
    return s;
}

}  // namespace velkaro
