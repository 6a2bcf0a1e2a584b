// The PDF file of a figure, written object by object. The page's drawing (shapes, text, the
// outlines under the text) and the fonts come first; then each picture, loaded as its turn
// comes and compressed by the PNG encoder on all cores, so the file holds any number of pictures
// while the memory holds a grid row of them.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/filter_stream.h"
#include "velkaro/figure/vector_export.h"
#include "velkaro/figure/scene.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/font_subset.h"
#include "velkaro/image/freetype_ptr.h"

namespace velkaro {
namespace {

[[noreturn]] void throw_pdf_error(int err) {
    // A failure need not have set errno, and strerror(0) would describe a success, so a general
    // I/O error takes its place.
    if (err == 0) err = EIO;
    throw WriteError(std::string("Error writing the PDF file: ") + std::strerror(err), err);
}

// A PDF number: plain decimals (the format has no exponents), six places at most.
std::string real(double v) {
    // "nan" and "inf" are not PDF numbers and would break the content stream.
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s(buf);
    while (s.back() == '0') s.pop_back();
    // After the trailing zeros are gone, 12.500000 has become "12.5", while 3.000000 has become
    // "3." and loses its point here. A tiny negative value such as -0.0000001 ends as "-0", which
    // the next line turns into "0".
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string color_operands(Rgb c) {
    return real(c.r / 255.0) + " " + real(c.g / 255.0) + " " + real(c.b / 255.0);
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

std::string deflated(std::string_view data) {
    // size goes into compress2 as the room available and comes back as the bytes used.
    // compressBound gives the worst case, so the output fits, and empty data still yields a valid
    // zlib stream.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw WriteError("Not enough memory to write the figure.", ENOMEM, false);
    }
    out.resize(size);
    return out;
}

// The file, object by object, with the byte offsets the cross-reference table needs.
class PdfFile {
public:
    // Object 0 is the head of the free list in the cross-reference table; its entry here lets an
    // object's number serve directly as its index.
    explicit PdfFile(std::FILE* f) : f_(f) { offsets_.push_back(0); }

    // pos_ counts the bytes written through this class and starts at 0, so the offsets hold only
    // if f starts empty and nobody else writes to it meanwhile.
    void put(std::string_view s) {
        if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) throw_pdf_error(errno);
        pos_ += s.size();
    }
    // For writes through a filter: false instead of throwing.
    bool try_put(std::string_view s) {
        if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) {
            // Kept at once, because the encoder and stdio calls that unwind after this failure may
            // change errno before write_image reports it.
            err_ = errno;
            return false;
        }
        pos_ += s.size();
        return true;
    }
    int last_errno() const { return err_; }
    std::uint64_t position() const { return pos_; }

    // Reserves a number without writing anything, so that objects can refer to ones that come
    // later in the file. Each reserved number has to reach begin() before finish(), or its table
    // entry keeps offset 0.
    int new_object() {
        offsets_.push_back(0);
        return static_cast<int>(offsets_.size() - 1);
    }
    void begin(int n) {
        // The offset must point at the object's number itself, so it is taken before the "n 0 obj"
        // line is written.
        offsets_[static_cast<std::size_t>(n)] = pos_;
        put(std::to_string(n) + " 0 obj\n");
    }
    void end() { put("endobj\n"); }
    void object(int n, const std::string& body) {
        begin(n);
        put(body);
        put("\n");
        end();
    }
    // A stream object with its data deflated.
    void stream(int n, const std::string& entries, std::string_view data) {
        // Compressed before the object is begun, since the dictionary in front of the data states
        // its compressed length. The line break before "endstream" is not part of that length.
        const std::string z = deflated(data);
        begin(n);
        put("<< " + entries + " /Filter /FlateDecode /Length " + std::to_string(z.size()) + " >>\nstream\n");
        put(z);
        put("\nendstream\n");
        end();
    }

    // Comes last, when all offsets are known. The limit is checked before any of the table is
    // written, and the position taken here is what startxref gives the reader to find the table.
    void finish(int root, int info) {
        const std::uint64_t xref = pos_;
        for (const std::uint64_t o : offsets_) {
            // The table has ten digits for an offset.
            if (o > 9999999999ULL) {
                throw WriteError("The figure is too large for a PDF file (more than 10 GB).", EFBIG, false);
            }
        }
        std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            // A table entry is exactly 20 bytes, with the space and line break at its end, because
            // readers jump to entry n by multiplying. Offset 1234 becomes "0000001234 00000 n ".
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
            table += line;
        }
        // A file identifier from what the file holds, so the same figure gives the same file.
        const auto id = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(table.data()),
                              static_cast<uInt>(table.size()));
        char ids[80];
        // The checksum covers the table, that is the objects' offsets, and is joined with the low
        // 32 bits of the table's own position. Both halves of the identifier are equal, as is
        // usual for a file that has not been updated since it was made.
        std::snprintf(ids, sizeof ids, "<%08lX%08llX><%08lX%08llX>", static_cast<unsigned long>(id),
                      static_cast<unsigned long long>(xref & 0xFFFFFFFFULL), static_cast<unsigned long>(id),
                      static_cast<unsigned long long>(xref & 0xFFFFFFFFULL));
        table += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) +
                 " 0 R /Info " + std::to_string(info) + " 0 R /ID [" + ids + "] >>\nstartxref\n" +
                 std::to_string(xref) + "\n%%EOF\n";
        put(table);
    }

private:
    std::FILE* f_;
    std::uint64_t pos_ = 0;
    std::vector<std::uint64_t> offsets_;  // by object number; 0 is the free head
    int err_ = 0;
};

using FtLibraryPtr = freetype::LibraryPtr;
using FtFacePtr = freetype::FacePtr;

// A font file the text is drawn with, embedded once, cut down to the glyphs drawn; glyphs keep
// their indices, which the text uses as its character codes.
struct PdfFont {
    // Owned here and kept open until the writer is gone: drawing reads outlines and advances from
    // it, and write_font reads the names and metrics.
    FtFacePtr face;
    std::string file;
    int face_index = 0;
    std::string resource;  // "F0"
    // Sorted by glyph index, so write_font gets the same order, and with it the same subset tag,
    // however the text was arranged.
    std::map<unsigned, char32_t> glyphs;  // the glyphs drawn, and the character of each
    // Object numbers, 0 until write() assigns them after the whole scene has been drawn.
    int type0 = 0, cid = 0, descriptor = 0, program = 0, to_unicode = 0;

    // Used as a divisor; font_for turns away faces where it is 0.
    double units() const { return static_cast<double>(face->units_per_EM); }
    // The glyph's advance in thousandths of the em, unhinted.
    double width(unsigned gid) const {
        // Without scaling the advance is in font units: 1139 in a font of 2048 units per em gives
        // 556.15. The same value goes into the /W array and into the spacing in draw_text, so the
        // two must not be computed differently.
        if (FT_Load_Glyph(face.get(), gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
        return static_cast<double>(face->glyph->advance.x) * 1000.0 / units();
    }
};

// True for fonts with TrueType outlines, which a PDF embeds as they are.
bool has_truetype_outlines(FT_Face face) {
    FT_ULong length = 0;
    // Asking for a table with no buffer and a length of 0 returns just its size. Fonts with CFF
    // outlines have no glyf table and fail here, so their text takes the path of the built-in
    // font.
    return FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0 &&
           length > 0;
}

// The outline of one glyph in figure pixels (y downwards), origin at the pen on the baseline,
// as PDF path operators. Turned, the glyph's x runs up the figure and its y to the left.
class OutlinePath {
public:
    OutlinePath(double x, double y, double scale, bool turned = false)
        : x_(x), y_(y), k_(scale), turned_(turned) {}

    void add(FT_Outline* outline) {
        // FreeType takes plain function pointers, so the callbacks capture nothing and get this
        // object through self. Returning 0 lets the decomposition go on.
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* self) {
            auto* p = static_cast<OutlinePath*>(self);
            // FreeType announces where a contour starts but not where it ends, so the previous one
            // is closed here and the last one after the decomposition.
            p->close();
            p->ops += p->pt(*to) + " m\n";
            p->open_ = true;
            p->last_ = *to;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* self) {
            auto* p = static_cast<OutlinePath*>(self);
            p->ops += p->pt(*to) + " l\n";
            p->last_ = *to;
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* self) {
            auto* p = static_cast<OutlinePath*>(self);
            // The quadratic curve as the cubic that draws it exactly.
            const double c1x = p->last_.x + 2.0 / 3.0 * (c->x - p->last_.x);
            // Each control point of the cubic lies two thirds of the way from an end to the
            // quadratic's control point. Ends at 0 and 60 with the control at 30 give 20 and 40.
            // The callback is not told the start point, which is why last_ is kept.
            const double c1y = p->last_.y + 2.0 / 3.0 * (c->y - p->last_.y);
            const double c2x = to->x + 2.0 / 3.0 * (c->x - to->x);
            const double c2y = to->y + 2.0 / 3.0 * (c->y - to->y);
            p->ops += p->pt(c1x, c1y) + " " + p->pt(c2x, c2y) + " " + p->pt(*to) + " c\n";
            p->last_ = *to;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* self) {
            auto* p = static_cast<OutlinePath*>(self);
            p->ops += p->pt(*c1) + " " + p->pt(*c2) + " " + p->pt(*to) + " c\n";
            p->last_ = *to;
            return 0;
        };
        FT_Outline_Decompose(outline, &funcs, this);
        close();
    }

    std::string ops;

private:
    void close() {
        if (open_) ops += "h\n";
        open_ = false;
    }
    std::string pt(const FT_Vector& v) const { return pt(static_cast<double>(v.x), static_cast<double>(v.y)); }
    std::string pt(double fx, double fy) const {
        if (turned_) return real(x_ - fy * k_) + " " + real(y_ - fx * k_);
        return real(x_ + fx * k_) + " " + real(y_ - fy * k_);
    }

    double x_, y_, k_;
    bool turned_;
    bool open_ = false;
    FT_Vector last_{};
};

class PdfWriter {
public:
    PdfWriter(const Scene& scene, const VectorPage& page, PanelPictures& pictures, std::FILE* f)
        : scene_(scene), page_(page), pictures_(pictures), file_(f) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) == 0) lib_.reset(lib);
    }

    void write(std::string_view figure) {
        const int catalog = file_.new_object();
        const int pages = file_.new_object();
        const int page = file_.new_object();
        const int info = file_.new_object();
        const int content = file_.new_object();

        std::string ops;
        // Figure pixels, y downwards, stretched over the page.
        const double sx = scene_.width > 0 ? page_.width_pt / static_cast<double>(scene_.width) : 1;
        const double sy = scene_.height > 0 ? page_.height_pt / static_cast<double>(scene_.height) : 1;
        ops += precise(sx) + " 0 0 " + precise(-sy) + " 0 " + precise(page_.height_pt) + " cm\n";
        std::vector<const PictureItem*> images;
        for (const SceneItem& item : scene_.items) {
            std::visit(
                [&](const auto& it) {
                    using T = std::decay_t<decltype(it)>;
                    if constexpr (std::is_same_v<T, FillItem>) {
                        draw_fill(ops, it);
                    } else if constexpr (std::is_same_v<T, PictureItem>) {
                        draw_picture(ops, it, images.size());
                        images.push_back(&it);
                    } else if constexpr (std::is_same_v<T, TextItem>) {
                        draw_text(ops, it);
                    } else {
                        draw_path(ops, it);
                    }
                },
                item);
        }
        std::vector<std::pair<int, int>> image_objects;  // image, its length
        for (std::size_t k = 0; k < images.size(); ++k) {
            const int n = file_.new_object();
            image_objects.emplace_back(n, file_.new_object());
        }
        for (PdfFont& font : fonts_) {
            font.type0 = file_.new_object();
            font.cid = file_.new_object();
            font.descriptor = file_.new_object();
            font.program = file_.new_object();
            font.to_unicode = file_.new_object();
        }

        file_.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        file_.object(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
        file_.object(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
        std::string resources = "<< /ProcSet [/PDF /Text /ImageC]";
        if (!images.empty()) {
            resources += " /XObject <<";
            for (std::size_t k = 0; k < images.size(); ++k) {
                resources += " /Im" + std::to_string(k) + " " + ref(image_objects[k].first);
            }
            resources += " >>";
        }
        if (!fonts_.empty()) {
            resources += " /Font <<";
            for (const PdfFont& font : fonts_) resources += " /" + font.resource + " " + ref(font.type0);
            resources += " >>";
        }
        resources += " >>";
        file_.object(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 " + real(page_.width_pt) +
                               " " + real(page_.height_pt) + "] /Resources " + resources +
                               " /Contents " + ref(content) + " >>");
        file_.object(info, "<< /Producer (Velkaro) /Creator (Velkaro)" +
                               (figure.empty() ? std::string() : " /" + std::string(kPdfFigureKey) + " " + pdf_literal(figure)) +
                               " >>");
        file_.stream(content, "", ops);
        for (PdfFont& font : fonts_) write_font(font);
        for (std::size_t k = 0; k < images.size(); ++k) {
            write_image(*images[k], image_objects[k].first, image_objects[k].second);
        }
        file_.finish(catalog, info);
    }

private:
    static std::string ref(int n) { return std::to_string(n) + " 0 R"; }
    static std::string precise(double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.10f", std::isfinite(v) ? v : 0.0);
        std::string s(buf);
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s == "-0" ? "0" : s;
    }
    static std::string rect(const RectD& r) {
        return real(r.x) + " " + real(r.y) + " " + real(r.w) + " " + real(r.h) + " re\n";
    }

    static RectD to_rect(const RectL& r) {
        return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
                static_cast<double>(r.h)};
    }

    void draw_fill(std::string& ops, const FillItem& item) {
        if (item.exact.empty()) return;
        ops += color_operands(item.color) + " rg\n";
        // One rectangle per fill: a renderer snaps a lone rectangle to the pixel grid, where a
        // path of several would spill a sliver into the next row.
        for (const RectD& r : item.exact) ops += rect(r) + "f\n";
    }

    void draw_picture(std::string& ops, const PictureItem& item, std::size_t k) {
        // Clipped to its cell; the image's unit square stretched over its box, first row on top.
        const RectD box = to_rect(item.box);
        ops += "q\n" + rect(to_rect(item.clip)) + "W n\n" + real(box.w) + " 0 0 " + real(-box.h) + " " +
               real(box.x) + " " + real(box.y + box.h) + " cm\n/Im" + std::to_string(k) + " Do\nQ\n";
    }

    void draw_path(std::string& ops, const PathItem& item) {
        if (item.path.empty() || (!item.fill && !item.stroke)) return;
        const std::size_t start = ops.size();
        std::string path;
        for (const PathCommand& c : item.path.commands()) {
            const auto pt = [](const PointD& p) { return real(p.x) + " " + real(p.y); };
            switch (c.kind) {
                case PathCommand::Kind::move: path += pt(c.p[0]) + " m\n"; break;
                case PathCommand::Kind::line: path += pt(c.p[0]) + " l\n"; break;
                case PathCommand::Kind::cubic:
                    path += pt(c.p[0]) + " " + pt(c.p[1]) + " " + pt(c.p[2]) + " c\n";
                    break;
                case PathCommand::Kind::close: path += "h\n"; break;
            }
        }
        if (item.fill) ops += color_operands(*item.fill) + " rg\n";
        if (item.stroke) {
            const int join = item.style.join == LineJoin::miter ? 0 : item.style.join == LineJoin::round ? 1 : 2;
            const int cap = item.style.cap == LineCap::butt ? 0 : item.style.cap == LineCap::round ? 1 : 2;
            ops += color_operands(*item.stroke) + " RG\n" + real(item.style.width) + " w\n" + std::to_string(join) +
                   " j\n" + std::to_string(cap) + " J\n4 M\n";
        }
        path += item.fill && item.stroke ? "B\n" : item.fill ? "f\n" : "S\n";
        // A clipped path keeps its clip, colours and width to itself.
        if (item.clip) ops = ops.substr(0, start) + "q\n" + rect(to_rect(*item.clip)) + "W n\n" + ops.substr(start) + path + "Q\n";
        else ops += path;
    }

    void stroke_style(std::string& ops, const TextItem& item) {
        // A stroke is centred on its path and the fill drawn later covers the inner half, so the
        // width is doubled: an outline of 1.5 at scale 1 needs a stroke of 3. Round joins avoid
        // long spikes at sharp corners.
        ops += color_operands(item.outline) + " RG\n" + real(2.0 * item.outline_width * item.scale) +
               " w\n1 j\n1 J\n";
    }

    void draw_text(std::string& ops, const TextItem& item) {
        const TextLayout& l = item.layout;
        PdfFont* font = l.font_file.empty() ? nullptr : font_for(l);
        if (font == nullptr) {
            draw_pixel_text(ops, item);
            return;
        }
        if (l.glyphs.empty()) return;
        const double baseline = item.baseline();
        const double scale = item.size() / font->units();
        if (item.outline_width > 0) {
            // The contrasting outline: the glyphs' outlines stroked, under the text.
            std::string path;
            for (const PlacedGlyph& g : l.glyphs) {
                if (FT_Load_Glyph(font->face.get(), g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0 ||
                    font->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
                    continue;
                }
                OutlinePath outline = item.turned ? OutlinePath(item.x + l.baseline, item.y - item.advance(g), scale, true)
                                                  : OutlinePath(item.glyph_x(g), baseline, scale);
                outline.add(&font->face->glyph->outline);
                path += outline.ops;
            }
            if (!path.empty()) {
                stroke_style(ops, item);
                ops += path + "S\n";
            }
        }
        for (const PlacedGlyph& g : l.glyphs) font->glyphs.try_emplace(g.index, g.code_point);
        // One line of text; the numbers between glyphs move each to where the raster put it.
        // Turned, the text's x runs up the figure and its y to the left.
        const std::string matrix =
            item.turned ? "0 " + real(-item.size()) + " " + real(-item.size()) + " 0 " + real(item.x + l.baseline) +
                              " " + real(item.y - item.advance(l.glyphs.front()))
                        : real(item.size()) + " 0 0 " + real(-item.size()) + " " +
                              real(item.glyph_x(l.glyphs.front())) + " " + real(baseline);
        ops += color_operands(item.fill) + " rg\nBT\n/" + font->resource + " 1 Tf\n" + matrix + " Tm\n[";
        for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
            ops += "<" + hex4(l.glyphs[i].index) + ">";
            if (i + 1 < l.glyphs.size()) {
                const double step = item.turned ? item.advance(l.glyphs[i + 1]) - item.advance(l.glyphs[i])
                                                : item.glyph_x(l.glyphs[i + 1]) - item.glyph_x(l.glyphs[i]);
                const double adjust = font->width(l.glyphs[i].index) - step * 1000.0 / item.size();
                if (std::abs(adjust) > 1e-9) ops += " " + real(adjust) + " ";
            }
        }
        ops += "] TJ\nET\n";
    }

    // The built-in font has no outlines: its pixels are drawn as squares.
    void draw_pixel_text(std::string& ops, const TextItem& item) {
        if (item.layout.ink.empty()) return;
        std::string path;
        for (const PixelRect& r : item.layout.ink) path += rect(ink_rect(item, r));
        if (item.outline_width > 0) {
            stroke_style(ops, item);
            ops += path + "S\n";
        }
        ops += color_operands(item.fill) + " rg\n";
        for (const PixelRect& r : item.layout.ink) ops += rect(ink_rect(item, r)) + "f\n";
    }

    // Returns the font already opened for this file and face, or opens it. A null result sends the
    // text to draw_pixel_text; it is not remembered, so the next text with that font tries again.
    PdfFont* font_for(const TextLayout& l) {
        for (PdfFont& f : fonts_) {
            if (f.file == l.font_file && f.face_index == l.face_index) return &f;
        }
        if (!lib_) return nullptr;
        FT_Face raw = nullptr;
        if (FT_New_Face(lib_.get(), l.font_file.c_str(), l.face_index, &raw) != 0) return nullptr;
        // Owned from here on, so the early return below closes the face.
        FtFacePtr face(raw);
        if (!has_truetype_outlines(face.get()) || face->units_per_EM == 0) return nullptr;
        PdfFont font;
        font.face = std::move(face);
        font.file = l.font_file;
        font.face_index = l.face_index;
        font.resource = "F" + std::to_string(fonts_.size());
        fonts_.push_back(std::move(font));
        // Points into the vector and holds only until another font is added; draw_text uses it
        // within a single call.
        return &fonts_.back();
    }

    // Writes the five objects of a font, and runs after all text has been drawn, when the set of
    // glyphs is final. The subset keeps the glyph indices, so the codes already in the page's text
    // stay right.
    void write_font(PdfFont& font) {
        FT_Face face = font.face.get();
        std::vector<unsigned> gids;
        for (const auto& [gid, cp] : font.glyphs) gids.push_back(gid);
        const std::string program = subset_font_glyphs(font.file, font.face_index, gids);

        // A subset is named with a tag of six capitals made from the glyphs it holds.
        std::uint32_t h = 2166136261u;
        // The result depends on the order of the glyphs, which the sorted map keeps the same from
        // run to run.
        for (unsigned g : gids) h = (h ^ g) * 16777619u;
        std::string name(6, 'A');
        for (char& c : name) {
            // Takes base 26 digits, lowest first: a hash of 27 would give "BBAAAA".
            c = static_cast<char>('A' + h % 26);
            h /= 26;
        }
        std::string base;
        const char* ps = FT_Get_Postscript_Name(face);
        for (const char* p = ps != nullptr ? ps : (face->family_name != nullptr ? face->family_name : "Font"); *p; ++p) {
            const char c = *p;
            // Spaces, slashes and brackets would end or split a PDF name, so only plain characters
            // are kept; a name with none of them becomes "Font".
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
                base += c;
            }
        }
        name += "+" + (base.empty() ? std::string("Font") : base);

        const double k = 1000.0 / font.units();
        auto em = [&](double v) { return real(v * k); };
        std::string widths;
        // One entry per glyph, such as "36 [667]", in thousandths of the em.
        for (unsigned g : gids) widths += std::to_string(g) + " [" + real(font.width(g)) + "] ";
        file_.object(font.type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                     " /Encoding /Identity-H /DescendantFonts [" + ref(font.cid) +
                                     "] /ToUnicode " + ref(font.to_unicode) + " >>");
        // Identity-H makes each two-byte code a CID, and the Identity map makes each CID a glyph
        // index, so the indices in the page's text select glyphs directly.
        file_.object(font.cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                   " /FontDescriptor " + ref(font.descriptor) + " /W [" + widths +
                                   "] /CIDToGIDMap /Identity >>");
        double italic = 0;
        if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
            // The angle is stored as 16.16 fixed point: -786432 stands for -12 degrees.
            italic = static_cast<double>(post->italicAngle) / 65536.0;
        }
        double cap = static_cast<double>(face->ascender);
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            // The capital height exists from version 2 of the OS/2 table on; without it the
            // ascender serves.
            if (os2->version >= 2 && os2->sCapHeight > 0) cap = os2->sCapHeight;
        }
        // 32 declares a nonsymbolic font, 1 a fixed width and 64 an italic, so a fixed-width
        // italic gets 97.
        const int flags = 32 | (FT_IS_FIXED_WIDTH(face) ? 1 : 0) | ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? 64 : 0);
        file_.object(font.descriptor,
                     "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                         " /FontBBox [" + em(static_cast<double>(face->bbox.xMin)) + " " +
                         em(static_cast<double>(face->bbox.yMin)) + " " + em(static_cast<double>(face->bbox.xMax)) +
                         " " + em(static_cast<double>(face->bbox.yMax)) + "] /ItalicAngle " + real(italic) +
                         " /Ascent " + em(face->ascender) + " /Descent " + em(face->descender) + " /CapHeight " +
                         em(cap) + " /StemV 80" +
                         (program.empty() ? std::string() : " /FontFile2 " + ref(font.program)) + " >>");
        // Without a program the viewer substitutes a font; the object is still written, empty.
        file_.stream(font.program, "/Length1 " + std::to_string(program.size()), program);

        // Glyph index to character, for copying and searching. Glyph 0 stands for any missing
        // character, so it maps to none.
        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<unsigned, char32_t>> map;
        for (const auto& [gid, cp] : font.glyphs)
            if (gid != 0) map.emplace_back(gid, cp);
        // A bfchar block may hold at most 100 entries, so 250 glyphs go out as 100, 100 and 50.
        // With no glyphs there is no block at all.
        for (std::size_t i = 0; i < map.size(); i += 100) {
            const std::size_t n = std::min<std::size_t>(100, map.size() - i);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (std::size_t j = i; j < i + n; ++j) {
                const char32_t cp = map[j].second;
                std::string utf16;
                if (cp > 0xFFFF && cp <= 0x10FFFF) {
                    const char32_t v = cp - 0x10000;
                    // Characters beyond 16 bits need a surrogate pair: U+1F600 leaves 0xF600,
                    // whose upper and lower ten bits give D83D and DE00.
                    utf16 = hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
                } else {
                    // A value outside Unicode is written as the replacement character.
                    utf16 = hex4(cp > 0x10FFFF ? 0xFFFD : static_cast<unsigned>(cp));
                }
                cmap += "<" + hex4(map[j].first) + "> <" + utf16 + ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        file_.stream(font.to_unicode, "", cmap);
    }

    void write_image(const PictureItem& item, int n, int length_object) {
        const std::shared_ptr<const RgbImage> img = pictures_.get(item.panel);
        // The dictionary and the predictor take their row length from the item, so a picture of
        // another size would be decoded askew. Checked before the object is begun.
        if (img->width() != item.width || img->height() != item.height) {
            throw ImageError("A panel's picture does not have the size of its place in the figure.");
        }
        const std::string w = std::to_string(item.width);
        file_.begin(n);
        // The decode parameters have to match the rows write_png produces, with three 8-bit
        // colours per pixel and a filter byte ahead of each row. The length is a reference because
        // the data goes to the file while it is being compressed.
        file_.put("<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + std::to_string(item.height) +
                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false /Filter /FlateDecode"
                  " /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns " + w +
                  " >> /Length " + ref(length_object) + " >>\nstream\n");
        // The zlib data of a PNG of the picture is exactly a Flate stream with PNG predictors.
        const std::uint64_t start = file_.position();
        PngDataSink data([this](std::string_view bytes) { return file_.try_put(bytes); });
        // Bytes go from write_png through this stream and the PNG sink into try_put, which reports
        // failure by value since an exception would have to pass through stdio's C code. The
        // stream is declared after the sink, so it is destroyed first and can still flush into it.
        FilterStream stream([&data](std::string_view bytes) { return data(bytes); });
        if (stream.file() == nullptr) throw_pdf_error(errno);
        try {
            write_png(*img, stream.file());
        } catch (const WriteError& e) {
            // The file below failed: say so, rather than what the encoder above it was writing.
            if (file_.last_errno() != 0) throw_pdf_error(file_.last_errno());
            throw;
        }
        // The last blocks reach the file only when the stream is closed, so both the check for
        // IEND and the length have to wait for this.
        if (!stream.close()) throw_pdf_error(file_.last_errno());
        if (!data.complete()) throw WriteError("The picture data of the PDF file was cut short.", EIO);
        const std::uint64_t length = file_.position() - start;
        file_.put("\nendstream\n");
        file_.end();
        // Fills the number reserved in write(), so readers can resolve the image's /Length.
        file_.object(length_object, std::to_string(length));
    }

    const Scene& scene_;
    VectorPage page_;
    PanelPictures& pictures_;
    PdfFile file_;
    // Declared before fonts_ so that it is destroyed after them: shutting down the library frees
    // its faces, and closing one afterwards would touch freed memory.
    FtLibraryPtr lib_;
    std::vector<PdfFont> fonts_;
};

}  // namespace

void write_pdf(const Scene& scene, const VectorPage& page, PanelPictures& pictures, std::FILE* f,
               std::string_view figure) {
    PdfWriter writer(scene, page, pictures, f);
    writer.write(figure);
}

}  // namespace velkaro
