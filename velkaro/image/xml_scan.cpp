#include "velkaro/image/xml_scan.h"

#include <charconv>

namespace velkaro {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The end of the tag opened at `from` (the index of its '>'), quotes respected.
std::size_t tag_end(std::string_view xml, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string xml_unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t end = s.find(';', i);
        if (end == std::string_view::npos) {
            out += s.substr(i);
            break;
        }
        const std::string_view ref = s.substr(i + 1, end - i - 1);
        unsigned long code = 0;
        bool numeric = false;
        if (ref.size() > 2 && ref[0] == '#' && (ref[1] == 'x' || ref[1] == 'X')) {
            const auto r = std::from_chars(ref.data() + 2, ref.data() + ref.size(), code, 16);
            numeric = r.ec == std::errc{} && r.ptr == ref.data() + ref.size();
        } else if (ref.size() > 1 && ref[0] == '#') {
            const auto r = std::from_chars(ref.data() + 1, ref.data() + ref.size(), code, 10);
            numeric = r.ec == std::errc{} && r.ptr == ref.data() + ref.size();
        }
        if (numeric && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            append_utf8(out, code);
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else {
            out += s.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

std::optional<std::string> xml_attribute(std::string_view tag, std::string_view name) {
    std::size_t p = 0;
    while (p < tag.size()) {
        while (p < tag.size() && (is_blank(tag[p]) || tag[p] == '/')) ++p;
        const std::size_t name_start = p;
        while (p < tag.size() && !is_blank(tag[p]) && tag[p] != '=' && tag[p] != '/') ++p;
        const std::string_view attr = tag.substr(name_start, p - name_start);
        while (p < tag.size() && is_blank(tag[p])) ++p;
        if (p >= tag.size() || tag[p] != '=') {
            if (p == name_start) ++p;  // a stray character: step over it
            continue;
        }
        ++p;
        while (p < tag.size() && is_blank(tag[p])) ++p;
        if (p >= tag.size()) break;
        std::string_view value;
        if (tag[p] == '"' || tag[p] == '\'') {
            const char quote = tag[p];
            const std::size_t end = tag.find(quote, p + 1);
            if (end == std::string_view::npos) return std::nullopt;
            value = tag.substr(p + 1, end - p - 1);
            p = end + 1;
        } else {
            const std::size_t start = p;
            while (p < tag.size() && !is_blank(tag[p])) ++p;
            value = tag.substr(start, p - start);
        }
        if (attr == name) return xml_unescape(value);
    }
    return std::nullopt;
}

void for_each_xml_tag(std::string_view xml, const std::function<bool(const XmlTag&)>& fn) {
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(i);
        const auto skip_to = [&](std::string_view closer) {
            const std::size_t end = xml.find(closer, i);
            return end == std::string_view::npos ? std::string_view::npos : end + closer.size();
        };
        std::size_t next = 0;
        if (rest.starts_with("<!--")) {
            next = skip_to("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = skip_to("]]>");
        } else if (rest.starts_with("<?")) {
            next = skip_to("?>");
        } else if (rest.starts_with("<!")) {
            next = skip_to(">");
        } else {
            const std::size_t close = tag_end(xml, i + 1);
            if (close == std::string_view::npos) return;
            XmlTag tag;
            std::size_t p = i + 1;
            if (p < close && xml[p] == '/') {
                tag.end = true;
                ++p;
            }
            const std::size_t name_start = p;
            while (p < close && !is_blank(xml[p]) && xml[p] != '/') ++p;
            tag.name = xml.substr(name_start, p - name_start);
            if (const std::size_t colon = tag.name.rfind(':'); colon != std::string_view::npos) {
                tag.name.remove_prefix(colon + 1);
            }
            std::size_t attr_end = close;
            if (!tag.end && attr_end > p && xml[attr_end - 1] == '/') {
                tag.self_closing = true;
                --attr_end;
            }
            tag.attributes = xml.substr(p, attr_end - p);
            if (!fn(tag)) return;
            next = close + 1;
        }
        if (next == std::string_view::npos) return;
        i = next;
    }
}

}  // namespace velkaro
