#include "velkaro/figure/export_metadata.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <zlib.h>

namespace velkaro {
namespace {

constexpr std::string_view kJpegCommentPrefix = "velkaro:figure\n";
// A comment segment holds at most 65533 bytes after its length.
constexpr std::size_t kJpegCommentRoom = 65533 - kJpegCommentPrefix.size();

std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::optional<std::string> from_png(std::string_view b) {
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t len = be32(b, at);
        if (len > b.size() - at - 12) return std::nullopt;
        const std::string_view type = b.substr(at + 4, 4);
        const std::string_view data = b.substr(at + 8, len);
        if (type == "IDAT" || type == "IEND") return std::nullopt;  // written before the pixels
        if (type == "iTXt" && data.starts_with(kFigureMetadataKey) && data.size() > kFigureMetadataKey.size() + 2 &&
            data[kFigureMetadataKey.size()] == '\0' && data[kFigureMetadataKey.size() + 1] == '\0') {
            // Keyword, NUL, uncompressed, method, language tag NUL, translated keyword NUL, text.
            std::size_t p = kFigureMetadataKey.size() + 3;
            for (int field = 0; field < 2; ++field) {
                const std::size_t nul = data.find('\0', p);
                if (nul == std::string_view::npos) return std::nullopt;
                p = nul + 1;
            }
            return std::string(data.substr(p));
        }
        at += 12 + len;
    }
    return std::nullopt;
}

std::optional<std::string> from_tiff(std::string_view b) {
    if (b.size() < 16 || b.substr(0, 2) != "II") return std::nullopt;
    const bool big = le(b, 2, 2) == 43;
    if (!big && le(b, 2, 2) != 42) return std::nullopt;
    const std::uint64_t dir = big ? le(b, 8, 8) : le(b, 4, 4);
    const int count_bytes = big ? 8 : 2, field = big ? 8 : 4, entry = big ? 20 : 12;
    if (dir > b.size() - static_cast<std::uint64_t>(count_bytes)) return std::nullopt;
    const std::uint64_t n = le(b, static_cast<std::size_t>(dir), count_bytes);
    if (n > (b.size() - dir - static_cast<std::uint64_t>(count_bytes)) / static_cast<std::uint64_t>(entry)) return std::nullopt;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::size_t e = static_cast<std::size_t>(dir) + static_cast<std::size_t>(count_bytes) +
                              static_cast<std::size_t>(k) * static_cast<std::size_t>(entry);
        if (le(b, e, 2) != 270 || le(b, e + 2, 2) != 2) continue;
        const std::uint64_t len = le(b, e + 4, field);
        const std::uint64_t at = len <= static_cast<std::uint64_t>(field) ? e + 4 + static_cast<std::size_t>(field)
                                                                          : le(b, e + 4 + static_cast<std::size_t>(field), field);
        if (at > b.size() || len > b.size() - at) return std::nullopt;
        std::string text(b.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(len)));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> from_pdf(std::string_view b) {
    const std::string key = "/" + std::string(kPdfFigureKey) + " (";
    const std::size_t at = b.rfind(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string out;
    int depth = 1;
    for (std::size_t i = at + key.size(); i < b.size(); ++i) {
        char c = b[i];
        if (c == '\\' && i + 1 < b.size()) {
            const char e = b[++i];
            switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                default: c = e; break;
            }
            out.push_back(c);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return out;
        out.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::string> from_svg(std::string_view b) {
    const std::string open = "<velkaro:figure xmlns:velkaro=\"" + std::string(kSvgFigureNamespace) + "\">";
    const std::size_t at = b.find(open);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = b.find("</velkaro:figure>", at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = b.substr(at + open.size(), end - at - open.size());
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool known = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.substr(i, entity.size()) == entity) {
                out.push_back(c);
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    return out;
}

std::optional<std::string> from_jpeg(std::string_view b) {
    std::string out;
    bool found = false;
    for (std::size_t at = 2; at + 4 <= b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) break;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break;  // the picture's data
        const std::size_t len = static_cast<std::size_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
                                static_cast<unsigned char>(b[at + 3]);
        if (len < 2 || at + 2 + len > b.size()) break;
        const std::string_view data = b.substr(at + 4, len - 2);
        if (marker == 0xFE && data.starts_with(kJpegCommentPrefix)) {
            out += data.substr(kJpegCommentPrefix.size());
            found = true;
        }
        at += 2 + len;
    }
    if (!found) return std::nullopt;
    return out;
}

std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_text_chunk(std::string_view text) {
    std::vector<std::uint8_t> chunk;
    const std::size_t length = kFigureMetadataKey.size() + 5 + text.size();
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(length >> shift));
    const std::string_view type = "iTXt";
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), kFigureMetadataKey.begin(), kFigureMetadataKey.end());
    // NUL after the keyword, uncompressed, method 0, no language tag, no translated keyword.
    chunk.insert(chunk.end(), {0, 0, 0, 0, 0});
    chunk.insert(chunk.end(), text.begin(), text.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    return chunk;
}

std::string pdf_literal(std::string_view text) {
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back(')');
    return out;
}

std::string svg_metadata_element(std::string_view text) {
    return "<metadata><velkaro:figure xmlns:velkaro=\"" + std::string(kSvgFigureNamespace) + "\">" + xml_escaped(text) +
           "</velkaro:figure></metadata>\n";
}

void add_jpeg_comments(std::vector<std::uint8_t>& jpeg, std::string_view text) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
    std::size_t at = 2;
    // After the JFIF segment, which readers expect first.
    if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    std::vector<std::uint8_t> segments;
    for (std::size_t from = 0; from < text.size() || from == 0; from += kJpegCommentRoom) {
        const std::string_view part = text.substr(from, kJpegCommentRoom);
        const std::size_t len = 2 + kJpegCommentPrefix.size() + part.size();
        segments.insert(segments.end(), {0xFF, 0xFE, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
        segments.insert(segments.end(), kJpegCommentPrefix.begin(), kJpegCommentPrefix.end());
        segments.insert(segments.end(), part.begin(), part.end());
        if (text.empty()) break;
    }
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
}

std::optional<std::string> figure_metadata_of(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return from_png(b);
    if (b.starts_with("II*") || b.starts_with("II+")) return from_tiff(b);
    if (b.starts_with("%PDF")) return from_pdf(b);
    if (b.starts_with("\xFF\xD8")) return from_jpeg(b);
    if (b.starts_with("<?xml") || b.starts_with("<svg")) return from_svg(b);
    return std::nullopt;
}

std::optional<std::string> read_figure_metadata(const std::string& path, std::string* reason) {
    const auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason != nullptr) *reason = std::move(why);
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a file");
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        ::close(fd);
        return fail("the file is empty");
    }
    // Mapped, not read: an export may be gigabytes, and the text is a small part of it.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return fail(std::strerror(errno));
    std::optional<std::string> text;
    try {
        text = figure_metadata_of(std::string_view(static_cast<const char*>(map), size));
    } catch (...) {
        ::munmap(map, size);
        throw;
    }
    ::munmap(map, size);
    if (!text) return fail("the file names no figure it was made from");
    return text;
}

}  // namespace velkaro
