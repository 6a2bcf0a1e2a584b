#include "velkaro/app/panels/drop_paths.h"

#include <algorithm>
#include <cstdint>

#include "velkaro/figure/export_file.h"
#include "velkaro/base/utf8.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void append_hex_byte(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

// The escaped text without the surrounding quotes.
std::string escape_for_trace(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '\'': out += "\\'"; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        append_hex_byte(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decode_utf8(s, i, cp);
        if (cp == 0xFFFD && len == 1) {  // not UTF-8: show the raw byte
            append_hex_byte(out, c);
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp <= 0x9F) {
            append_hex_byte(out, cp);  // C1 control characters
        } else if (cp == 0x2028 || cp == 0x2029) {
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";  // they end a line in some terminals
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string clean_dropped_path(std::string_view raw) {
    std::string path = trim(raw);
    std::size_t first = 0;
    std::size_t last = path.size();
    while (first < last && (path[first] == '{' || path[first] == '}')) ++first;
    while (last > first && (path[last - 1] == '{' || path[last - 1] == '}')) --last;
    return path.substr(first, last - first);
}

std::string drop_path_suffix(std::string_view path) { return path_suffix(path); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_accepted_drop_suffix(std::string_view suffix) {
    const std::string lower = ascii_lower(suffix);
    return std::find(DROP_SUFFIXES.begin(), DROP_SUFFIXES.end(), lower) != DROP_SUFFIXES.end();
}

std::vector<std::string> split_drop_text(std::string_view text) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size()) break;
        if (text[i] == '{') {
            // Braces nest, as in the text form of a list.
            int depth = 1;
            std::size_t j = i + 1;
            while (j < text.size() && depth > 0) {
                if (text[j] == '{') ++depth;
                if (text[j] == '}') --depth;
                if (depth > 0) ++j;
            }
            names.emplace_back(text.substr(i + 1, j - i - 1));
            i = j < text.size() ? j + 1 : j;
        } else {
            std::size_t j = i;
            while (j < text.size() && !is_blank(text[j])) ++j;
            names.emplace_back(text.substr(i, j - i));
            i = j;
        }
    }
    return names;
}

std::string first_dropped_path(const DropData& data) {
    if (const auto* list = std::get_if<std::vector<std::string>>(&data)) {
        return list->empty() ? std::string() : list->front();
    }
    const auto names = split_drop_text(std::get<std::string>(data));
    return names.empty() ? std::string() : clean_dropped_path(names.front());
}

std::string quote_for_trace(std::string_view s) { return "'" + escape_for_trace(s) + "'"; }

std::string quote_list_for_trace(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_for_trace(items[i]);
    }
    out += "]";
    return out;
}

void print_raw_drop_line(const DropData& data, std::ostream& out) {
    if (const auto* list = std::get_if<std::vector<std::string>>(&data)) {
        out << "[DROP] raw event.data type='list' value=" << quote_list_for_trace(*list) << '\n';
    } else {
        out << "[DROP] raw event.data type='str' value="
            << quote_for_trace(std::get<std::string>(data)) << '\n';
    }
    out.flush();
}

void print_mac_paths_line(const std::vector<std::string>& paths, std::ostream& out) {
    if (paths.empty()) return;
    out << "[DROP] macOS native paths=" << quote_list_for_trace(paths) << '\n';
    out.flush();
}

DropDecision apply_dropped_path(std::string_view raw, int panel_index, std::ostream& out) {
    const std::string path = clean_dropped_path(raw);
    const std::string suffix = ascii_lower(drop_path_suffix(path));
    if (path.empty()) {
        out << "[DROP] path=(empty)\n";
        out.flush();
        return std::nullopt;
    }
    out << "[DROP] path=" << quote_for_trace(path) << " suffix=" << escape_for_trace(suffix)
        << '\n';
    DropDecision decision;
    if (is_accepted_drop_suffix(suffix)) {
        out << "[DROP] accepted, loading panel " << panel_index << '\n';
        decision = path;
    } else {
        out << "[DROP] rejected (unsupported suffix)\n";
    }
    out.flush();
    return decision;
}

DropDecision apply_toolkit_drop(const DropData& data, int panel_index, std::ostream& out) {
    print_raw_drop_line(data, out);
    return apply_dropped_path(first_dropped_path(data), panel_index, out);
}

DropDecision apply_mac_paths(const std::vector<std::string>& paths, bool panel_alive,
                             int panel_index, std::ostream& out) {
    if (paths.empty()) return std::nullopt;
    print_mac_paths_line(paths, out);
    if (!panel_alive) return std::nullopt;
    return apply_dropped_path(paths.front(), panel_index, out);
}

}  // namespace velkaro
