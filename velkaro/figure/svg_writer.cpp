// The SVG file of a figure, written as plain markup: the letters and the label are <text>
// elements placed glyph by glyph where the raster export places them, in the raster's font,
// which the file carries cut down to the characters drawn; each picture is a PNG inside the
// file, written by the PNG encoder as its turn comes.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/filter_stream.h"
#include "velkaro/figure/vector_export.h"
#include "velkaro/figure/scene.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/font_subset.h"
#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

void put(std::FILE* f, std::string_view s) {
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the SVG file: ") + std::strerror(err), err);
    }
}

// The shortest text that reads back as the same number.
std::string num(double v) {
    if (v == 0) return "0";  // no "-0"
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string hex_color(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// Text for an attribute value or element content: markup characters escaped, and characters
// XML cannot hold at all replaced by U+FFFD.
void append_xml_char(std::string& out, char32_t cp) {
    switch (cp) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&apos;"; return;
        default: break;
    }
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    append_utf8(out, allowed ? cp : U'\uFFFD');
}

std::string xml_text(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        i += decode_utf8(utf8, i, cp);
        append_xml_char(out, cp);
    }
    return out;
}

// A CSS string naming a font family.
std::string css_family(const std::string& family) {
    std::string out = "'";
    for (char c : family) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

[[noreturn]] void throw_svg_error(int err = errno) {
    if (err == 0) err = EIO;
    throw WriteError(std::string("Error writing the SVG file: ") + std::strerror(err), err);
}

// Writes what `write` puts into a stream as base64 into the file.
void put_base64(std::FILE* f, const std::function<void(std::FILE*)>& write) {
    Base64Sink sink(f);
    FilterStream stream([&sink](std::string_view bytes) { return sink(bytes); });
    if (stream.file() == nullptr) throw_svg_error();
    try {
        write(stream.file());
    } catch (const WriteError& e) {
        // The file below failed: say so, rather than what the encoder above it was writing.
        if (std::ferror(f) != 0) throw_svg_error(e.errno_value());
        throw;
    }
    if (!stream.close() || !sink.finish()) throw_svg_error();
}

// Each font file the text is drawn with, cut down to the characters drawn, so that a viewer
// without the font installed shows the same glyphs.
void embed_fonts(std::FILE* f, const std::vector<SceneItem>& scene) {
    struct Face {
        const TextLayout* layout;
        std::u32string chars;
    };
    std::map<std::pair<std::string, int>, Face> faces;
    for (const SceneItem& item : scene) {
        const auto* text = std::get_if<TextItem>(&item);
        if (text == nullptr || text->layout.font_file.empty()) continue;
        Face& face = faces.try_emplace({text->layout.font_file, text->layout.face_index},
                                       Face{&text->layout, {}})
                         .first->second;
        for (const PlacedGlyph& g : text->layout.glyphs) face.chars.push_back(g.code_point);
    }
    bool open = false;
    for (const auto& [key, face] : faces) {
        const std::string font = subset_font_file(key.first, key.second, face.chars);
        if (font.empty()) continue;
        if (!open) put(f, "<defs><style type=\"text/css\">\n");
        open = true;
        const TextLayout& l = *face.layout;
        put(f, "@font-face{font-family:" + xml_text(css_family(l.family)) +
                   ";font-weight:" + (l.bold ? "bold" : "normal") + ";font-style:" +
                   (l.italic ? "italic" : "normal") + ";src:url(data:font/ttf;base64,");
        put_base64(f, [&](std::FILE* out) {
            if (std::fwrite(font.data(), 1, font.size(), out) != font.size()) throw_svg_error();
        });
        put(f, ") format('truetype')}\n");
    }
    if (open) put(f, "</style></defs>\n");
}

class SvgPainter {
public:
    SvgPainter(std::FILE* f, PanelPictures& pictures) : f_(f), pictures_(pictures) {}

    void operator()(const FillItem& item) {
        if (item.exact.empty()) return;
        std::string d;
        for (const RectD& r : item.exact) {
            if (!d.empty()) d += ' ';
            d += "M" + num(r.x) + " " + num(r.y) + "h" + num(r.w) + "v" + num(r.h) + "h" + num(-r.w) + "z";
        }
        put(f_, "<path fill=\"" + hex_color(item.color) + "\" d=\"" + d + "\"/>\n");
    }

    void operator()(const PictureItem& item) {
        const std::string id = "cell" + std::to_string(item.panel);
        const auto n = [](long long v) { return num(static_cast<double>(v)); };
        put(f_, "<clipPath id=\"" + id + "\"><rect x=\"" + n(item.clip.x) + "\" y=\"" + n(item.clip.y) +
                    "\" width=\"" + n(item.clip.w) + "\" height=\"" + n(item.clip.h) +
                    "\"/></clipPath>\n");
        // Pixels stay pixels (image-rendering), so the picture at the figure's DPI is the raster
        // figure's.
        put(f_, "<image clip-path=\"url(#" + id + ")\" x=\"" + n(item.box.x) + "\" y=\"" +
                    n(item.box.y) + "\" width=\"" + n(item.box.w) + "\" height=\"" +
                    n(item.box.h) +
                    "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" "
                    "style=\"image-rendering:pixelated\" xlink:href=\"data:image/png;base64,");
        const std::shared_ptr<const RgbImage> img = pictures_.get(item.panel);
        if (img->width() != item.width || img->height() != item.height) {
            throw ImageError("A panel's picture does not have the size of its place in the figure.");
        }
        put_base64(f_, [&](std::FILE* out) { write_png(*img, out); });
        put(f_, "\"/>\n");
    }

    void operator()(const TextItem& item) {
        const TextLayout& l = item.layout;
        if (l.font_file.empty()) {
            draw_pixel_text(item);
            return;
        }
        if (l.glyphs.empty()) return;
        // Each character where the raster places it, in a span of its own: a list of positions
        // on the text would say the same, but not every renderer reads more than its first.
        // Turned text is the level text rotated about its origin.
        std::string spans;
        for (const PlacedGlyph& g : l.glyphs) {
            spans += "<tspan x=\"" + num(item.glyph_x(g)) + "\">";
            append_xml_char(spans, g.code_point);
            spans += "</tspan>";
        }
        std::string a = "<text xml:space=\"preserve\"";
        if (item.turned) a += " transform=\"rotate(-90 " + num(item.x) + " " + num(item.y) + ")\"";
        a += " y=\"" + num(item.baseline()) + "\" font-family=\"" + xml_text(css_family(l.family)) +
             ", sans-serif\" font-size=\"" + num(item.size()) + "\"";
        if (l.bold) a += " font-weight=\"bold\"";
        if (l.italic) a += " font-style=\"italic\"";
        a += " fill=\"" + hex_color(item.fill) + "\"";
        if (item.outline_width > 0) {
            // The outline under the letters: the stroke painted first.
            a += " stroke=\"" + hex_color(item.outline) + "\" stroke-width=\"" +
                 num(2.0 * item.outline_width * item.scale) +
                 "\" stroke-linejoin=\"round\" stroke-linecap=\"round\" paint-order=\"stroke\"";
        }
        a += " style=\"font-kerning:none;font-variant-ligatures:none\">" + spans + "</text>\n";
        put(f_, a);
    }

    void operator()(const PathItem& item) {
        if (item.path.empty() || (!item.fill && !item.stroke)) return;
        std::string d;
        for (const PathCommand& c : item.path.commands()) {
            const auto pt = [](const PointD& p) { return num(p.x) + " " + num(p.y); };
            if (!d.empty()) d += ' ';
            switch (c.kind) {
                case PathCommand::Kind::move: d += "M" + pt(c.p[0]); break;
                case PathCommand::Kind::line: d += "L" + pt(c.p[0]); break;
                case PathCommand::Kind::cubic: d += "C" + pt(c.p[0]) + " " + pt(c.p[1]) + " " + pt(c.p[2]); break;
                case PathCommand::Kind::close: d += "Z"; break;
            }
        }
        std::string a = "<path fill=\"" + (item.fill ? hex_color(*item.fill) : std::string("none")) + "\"";
        if (item.stroke) {
            const char* join = item.style.join == LineJoin::miter ? "miter" : item.style.join == LineJoin::round ? "round" : "bevel";
            const char* cap = item.style.cap == LineCap::butt ? "butt" : item.style.cap == LineCap::round ? "round" : "square";
            a += " stroke=\"" + hex_color(*item.stroke) + "\" stroke-width=\"" + num(item.style.width) +
                 "\" stroke-linejoin=\"" + join + "\" stroke-linecap=\"" + cap + "\" stroke-miterlimit=\"4\"";
        }
        if (item.clip) {
            const std::string id = "mark" + std::to_string(clips_++);
            const auto n = [](long long v) { return num(static_cast<double>(v)); };
            put(f_, "<clipPath id=\"" + id + "\"><rect x=\"" + n(item.clip->x) + "\" y=\"" + n(item.clip->y) +
                        "\" width=\"" + n(item.clip->w) + "\" height=\"" + n(item.clip->h) + "\"/></clipPath>\n");
            a += " clip-path=\"url(#" + id + ")\"";
        }
        put(f_, a + " d=\"" + d + "\"/>\n");
    }

private:
    int clips_ = 0;  // clip paths of marks written so far, for their ids

    // The built-in font has no outlines: its pixels are drawn as squares.
    void draw_pixel_text(const TextItem& item) {
        if (item.layout.ink.empty()) return;
        std::string d;
        for (const PixelRect& p : item.layout.ink) {
            const RectD r = ink_rect(item, p);
            if (!d.empty()) d += ' ';
            d += "M" + num(r.x) + " " + num(r.y) + "h" + num(r.w) + "v" + num(r.h) + "h" + num(-r.w) + "z";
        }
        std::string a = "<path fill=\"" + hex_color(item.fill) + "\"";
        if (item.outline_width > 0) {
            a += " stroke=\"" + hex_color(item.outline) + "\" stroke-width=\"" + num(2.0 * item.outline_width) +
                 "\" stroke-linejoin=\"round\" paint-order=\"stroke\"";
        }
        put(f_, a + " d=\"" + d + "\"/>\n");
    }

    std::FILE* f_;
    PanelPictures& pictures_;
};

}  // namespace

void write_svg(const Scene& scene, const VectorPage& page, PanelPictures& pictures, std::FILE* f,
               std::string_view figure) {
    const std::string w = num(static_cast<double>(scene.width));
    const std::string h = num(static_cast<double>(scene.height));
    put(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.1\" width=\"" + num(page.width_pt) + "pt\" height=\"" + num(page.height_pt) +
           "pt\" viewBox=\"0 0 " + w + " " + h + "\" preserveAspectRatio=\"none\">\n");
    if (!figure.empty()) put(f, svg_metadata_element(figure));
    embed_fonts(f, scene.items);
    SvgPainter painter(f, pictures);
    for (const SceneItem& item : scene.items) std::visit(painter, item);
    put(f, "</svg>\n");
}

}  // namespace velkaro
