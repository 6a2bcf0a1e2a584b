#include "velkaro/files/geometry.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "velkaro/image/atomic_file.h"
#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

constexpr std::size_t kMaxGeometryFileBytes = 1 << 20;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    return i;
}

// Length of the size prefix "digits x digits" at the start of s, or 0 when there is none.
std::size_t size_prefix_length(std::string_view s) {
    std::size_t i = skip_digits(s, 0);
    if (i == 0 || i >= s.size() || (s[i] != 'x' && s[i] != 'X')) return 0;
    const std::size_t h = i + 1;
    i = skip_digits(s, h);
    return i == h ? 0 : i;
}

// Reads ASCII digits at s[i] into an int; false when there are none or the number is too big.
bool read_int(std::string_view s, std::size_t& i, int& out) {
    const std::size_t start = i;
    long long v = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) return false;
        ++i;
    }
    if (i == start) return false;
    out = static_cast<int>(v);
    return true;
}

// One offset: its sign, then an optional "-" of the number itself, then digits.
bool read_offset(std::string_view s, std::size_t& i, bool& from_right, int& value) {
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
    from_right = s[i] == '-';
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    if (!read_int(s, i, value)) return false;
    if (negative) value = -value;
    return true;
}

void append_offset(std::string& out, bool from_right, int value) {
    out.push_back(from_right ? '-' : '+');
    out += std::to_string(value);
}

bool is_line_break(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool is_valid_geometry(const Value& geom) {
    return geom.is_string() && size_prefix_length(trim(geom.get_ref<const std::string&>())) > 0;
}

std::string _geometry_position_tail(const Value& geom) {
    if (!geom.is_string()) return {};
    const std::string s = trim(geom.get_ref<const std::string&>());
    const std::size_t n = size_prefix_length(s);
    return n == 0 ? std::string() : s.substr(n);
}

std::optional<Geometry> parse_geometry(std::string_view text) {
    const std::string s = trim(text);
    Geometry g;
    std::size_t i = 0;
    if (!read_int(s, i, g.width)) return std::nullopt;
    if (i >= s.size() || (s[i] != 'x' && s[i] != 'X')) return std::nullopt;
    ++i;
    if (!read_int(s, i, g.height)) return std::nullopt;
    if (i == s.size()) return g;
    GeometryPosition p;
    if (!read_offset(s, i, p.x_from_right, p.x) || !read_offset(s, i, p.y_from_right, p.y) ||
        i != s.size())
        return std::nullopt;
    g.position = p;
    return g;
}

std::string format_geometry(const Geometry& g) {
    std::string out = std::to_string(g.width) + "x" + std::to_string(g.height);
    if (g.position) {
        append_offset(out, g.position->x_from_right, g.position->x);
        append_offset(out, g.position->y_from_right, g.position->y);
    }
    return out;
}

std::optional<std::string> saved_geometry(const std::optional<std::string>& from_file,
                                          const Value& from_document) {
    if (from_file && is_valid_geometry(Value(*from_file))) return trim(*from_file);
    if (is_valid_geometry(from_document)) return trim(from_document.get_ref<const std::string&>());
    return std::nullopt;
}

Geometry geometry_within(const Geometry& g, const ScreenArea& area, int frame_w, int frame_h) {
    Geometry out = g;
    const long long room_w = std::max<long long>(1, static_cast<long long>(area.width) - frame_w);
    const long long room_h = std::max<long long>(1, static_cast<long long>(area.height) - frame_h);
    out.width = static_cast<int>(std::min<long long>(g.width, room_w));
    out.height = static_cast<int>(std::min<long long>(g.height, room_h));
    if (!out.position) return out;
    // Offsets from either edge lie from 0 to the room the window leaves on its axis.
    GeometryPosition& p = *out.position;
    const long long spare_x = static_cast<long long>(area.width) - (out.width + frame_w);
    const long long spare_y = static_cast<long long>(area.height) - (out.height + frame_h);
    const auto within = [](long long offset, long long origin, long long spare, bool from_far_edge) {
        if (from_far_edge) return static_cast<int>(std::clamp(offset, 0LL, std::max(0LL, spare)));
        return static_cast<int>(std::clamp(offset, origin, origin + std::max(0LL, spare)));
    };
    p.x = within(p.x, p.x_from_right ? 0 : area.x, spare_x, p.x_from_right);
    p.y = within(p.y, p.y_from_right ? 0 : area.y, spare_y, p.y_from_right);
    return out;
}

std::string geometry_with_size(int width, int height, const Value& current) {
    return std::to_string(width) + "x" + std::to_string(height) + _geometry_position_tail(current);
}

std::optional<std::string> _read_window_geometry_file(const std::string& path) {
    const auto data = read_regular_file(path, kMaxGeometryFileBytes);
    if (!data || !is_valid_utf8(*data)) return std::nullopt;
    const std::string text = trim(*data);
    // The first line ends at any line break that a text reader recognises, CR LF included.
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(text, i, cp);
        if (is_line_break(cp)) break;
        i += n;
    }
    std::string line = trim(std::string_view(text).substr(0, i));
    if (!is_valid_geometry(Value(line))) return std::nullopt;
    return line;
}

void _write_window_geometry_file(const std::string& path, std::string_view geom) {
    try {
        const std::string target = write_target(path);
        const std::filesystem::path parent = std::filesystem::path(target).parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(parent, ec);
            if (ec) return;
        }
        write_file_atomically(target, trim(geom) + std::string(kLineEnd));
    } catch (...) {
        // Losing the geometry only means the next start opens at the default size.
    }
}

}  // namespace velkaro
