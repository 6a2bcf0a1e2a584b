#include "velkaro/image/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "velkaro/base/utf8.h"
#include "velkaro/image/freetype_ptr.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace velkaro {

namespace text_detail {

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        i += velkaro::decode_utf8(s, i, cp);
        out.push_back(cp);
    }
    return out;
}

}  // namespace text_detail

std::string first_chars(std::string_view utf8, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (chars == max_chars) return std::string(utf8.substr(0, i));
        ++chars;
    }
    return std::string(utf8);
}

namespace {

using text_detail::decode_utf8;

// Coverage (0-255) of a rectangle placed relative to the layout origin.
struct Mask {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> a;

    bool empty() const { return w <= 0 || h <= 0; }
    std::uint8_t& at(int cx, int cy) {
        return a[static_cast<std::size_t>(cy) * static_cast<std::size_t>(w) +
                 static_cast<std::size_t>(cx)];
    }
    std::uint8_t at(int cx, int cy) const {
        return a[static_cast<std::size_t>(cy) * static_cast<std::size_t>(w) +
                 static_cast<std::size_t>(cx)];
    }
};

Mask blank_mask(int x, int y, int w, int h) {
    Mask m;
    m.x = x;
    m.y = y;
    m.w = std::max(0, w);
    m.h = std::max(0, h);
    m.a.assign(static_cast<std::size_t>(m.w) * static_cast<std::size_t>(m.h), 0);
    return m;
}

// A rectangle relative to the layout origin, end exclusive.
struct Area {
    long long x0 = 0;
    long long y0 = 0;
    long long x1 = 0;
    long long y1 = 0;

    bool meets(long long ax0, long long ay0, long long ax1, long long ay1) const {
        return ax0 < x1 && ax1 > x0 && ay0 < y1 && ay1 > y0;
    }
};

// The part of the image that text drawn with its origin at (x, y) can reach, grown by the
// outline: glyphs wholly outside it are never rasterised, so a very long label over a small
// image costs no more than the visible part.
Area visible_area(const RgbImage& img, int x, int y, int grow) {
    return {-static_cast<long long>(x) - grow, -static_cast<long long>(y) - grow,
            static_cast<long long>(img.width()) - x + grow,
            static_cast<long long>(img.height()) - y + grow};
}

// The same for turned text, in the level text's own coordinates: its column c is the image's
// row y - 1 - c, its row r the image's column x + r.
Area visible_area_turned(const RgbImage& img, int x, int y, int grow) {
    return {static_cast<long long>(y) - img.height() - grow, -static_cast<long long>(x) - grow,
            static_cast<long long>(y) + grow, static_cast<long long>(img.width()) - x + grow};
}

Area visible_area(const RgbImage& img, int x, int y, int grow, bool turned) {
    return turned ? visible_area_turned(img, x, y, grow) : visible_area(img, x, y, grow);
}

// One mask covering all parts within the clip area; where parts overlap the larger coverage
// wins, so touching glyphs do not darken each other's edges.
Mask combine(const std::vector<Mask>& parts, const Area& clip) {
    bool any = false;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Mask& p : parts) {
        if (p.empty()) continue;
        const long long px0 = std::max<long long>(p.x, clip.x0);
        const long long py0 = std::max<long long>(p.y, clip.y0);
        const long long px1 = std::min<long long>(static_cast<long long>(p.x) + p.w, clip.x1);
        const long long py1 = std::min<long long>(static_cast<long long>(p.y) + p.h, clip.y1);
        if (px0 >= px1 || py0 >= py1) continue;
        if (!any) {
            x0 = px0, y0 = py0, x1 = px1, y1 = py1;
            any = true;
        } else {
            x0 = std::min(x0, px0), y0 = std::min(y0, py0);
            x1 = std::max(x1, px1), y1 = std::max(y1, py1);
        }
    }
    if (!any) return {};
    Mask out = blank_mask(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                          static_cast<int>(y1 - y0));
    for (const Mask& p : parts) {
        if (p.empty()) continue;
        const int c0 = static_cast<int>(std::max<long long>(0, x0 - p.x));
        const int r0 = static_cast<int>(std::max<long long>(0, y0 - p.y));
        const int c1 = static_cast<int>(std::min<long long>(p.w, x1 - p.x));
        const int r1 = static_cast<int>(std::min<long long>(p.h, y1 - p.y));
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                std::uint8_t& d = out.at(static_cast<int>(p.x + c - x0), static_cast<int>(p.y + r - y0));
                d = std::max(d, p.at(c, r));
            }
        }
    }
    return out;
}

// Grows the inked area by a round brush of the given radius (outline for bitmap glyphs).
Mask dilate(const Mask& m, int radius) {
    if (m.empty() || radius <= 0) return m;
    Mask out = blank_mask(m.x - radius, m.y - radius, m.w + 2 * radius, m.h + 2 * radius);
    std::vector<std::pair<int, int>> brush;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy <= radius * radius + radius) brush.emplace_back(dx, dy);
        }
    }
    for (int r = 0; r < m.h; ++r) {
        for (int c = 0; c < m.w; ++c) {
            const std::uint8_t v = m.at(c, r);
            if (v == 0) continue;
            for (auto [dx, dy] : brush) {
                std::uint8_t& d = out.at(c + radius + dx, r + radius + dy);
                d = std::max(d, v);
            }
        }
    }
    return out;
}

// Blends colour c through the mask placed with the layout origin at (ox, oy), clipped.
void blend(RgbImage& img, int ox, int oy, const Mask& m, Rgb c) {
    if (m.empty() || img.empty()) return;
    const long long left = static_cast<long long>(ox) + m.x;
    const long long top = static_cast<long long>(oy) + m.y;
    const long long x0 = std::max<long long>(0, left);
    const long long y0 = std::max<long long>(0, top);
    const long long x1 = std::min<long long>(img.width(), left + m.w);
    const long long y1 = std::min<long long>(img.height(), top + m.h);
    const unsigned col[3] = {c.r, c.g, c.b};
    for (long long y = y0; y < y1; ++y) {
        std::uint8_t* row = img.row(static_cast<int>(y));
        for (long long x = x0; x < x1; ++x) {
            const unsigned a = m.at(static_cast<int>(x - left), static_cast<int>(y - top));
            if (a == 0) continue;
            std::uint8_t* p = row + 3 * x;
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<std::uint8_t>((p[k] * (255 - a) + col[k] * a + 127) / 255);
            }
        }
    }
}

// The same for turned text: the mask's pixel (c, r) goes to the image's (ox + r, oy - 1 - c).
void blend_turned(RgbImage& img, int ox, int oy, const Mask& m, Rgb c) {
    if (m.empty() || img.empty()) return;
    const unsigned col[3] = {c.r, c.g, c.b};
    for (int r = 0; r < m.h; ++r) {
        const long long x = static_cast<long long>(ox) + m.y + r;
        if (x < 0 || x >= img.width()) continue;
        for (int cc = 0; cc < m.w; ++cc) {
            const long long y = static_cast<long long>(oy) - 1 - (static_cast<long long>(m.x) + cc);
            if (y < 0 || y >= img.height()) continue;
            const unsigned a = m.at(cc, r);
            if (a == 0) continue;
            std::uint8_t* p = img.row(static_cast<int>(y)) + 3 * x;
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<std::uint8_t>((p[k] * (255 - a) + col[k] * a + 127) / 255);
            }
        }
    }
}

void blend(RgbImage& img, int ox, int oy, const Mask& m, Rgb c, bool turned) {
    if (turned) {
        blend_turned(img, ox, oy, m, c);
    } else {
        blend(img, ox, oy, m, c);
    }
}

// Union of the inked pixels of the glyphs; rendered bitmaps may carry blank margins.
class InkBox {
public:
    void add(const Mask& m) {
        for (int r = 0; r < m.h; ++r) {
            for (int c = 0; c < m.w; ++c) {
                if (m.at(c, r) != 0) add_pixel(static_cast<long long>(m.x) + c, static_cast<long long>(m.y) + r);
            }
        }
    }
    void add_pixel(long long x, long long y) {
        if (!any_) {
            x0_ = x1_ = x, y0_ = y1_ = y;
            any_ = true;
            return;
        }
        x0_ = std::min(x0_, x), y0_ = std::min(y0_, y);
        x1_ = std::max(x1_, x), y1_ = std::max(y1_, y);
    }
    // Without ink (blanks only, or nothing) the box spans the advance on the origin line.
    TextBox box(long long advance) const {
        if (!any_) return {0, 0, clamp_int(advance), 0};
        return {clamp_int(x0_), clamp_int(y0_), clamp_int(x1_ + 1), clamp_int(y1_ + 1)};
    }

private:
    static int clamp_int(long long v) {
        return static_cast<int>(std::clamp<long long>(v, -(1LL << 30), 1LL << 30));
    }
    bool any_ = false;
    long long x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

int clamp_pen(long long v) { return static_cast<int>(std::clamp<long long>(v, -(1LL << 30), 1LL << 30)); }

// ---- The built-in bitmap font ----------------------------------------------------------

class BuiltinFont final : public Font {
public:
    bool is_builtin() const override { return true; }
    int pixel_size() const override { return text_detail::kBuiltinLineHeight; }

    TextBox bbox(std::string_view utf8) const override {
        using namespace text_detail;
        const auto cps = decode_utf8(utf8);
        InkBox ink;
        long long pen = 0;
        for (char32_t cp : cps) {
            const BitmapGlyph& g = glyph(cp);
            for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
                for (int c = 0; c < kBuiltinGlyphWidth; ++c) {
                    if (ink_at(g, r, c)) ink.add_pixel(pen + c, kBuiltinTop + r);
                }
            }
            pen += kBuiltinAdvance;
        }
        return ink.box(pen);
    }

    void draw_text(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill, int outline_width,
                   Rgb outline, bool turned) const override {
        using namespace text_detail;
        if (img.empty()) return;
        const int radius = std::max(0, outline_width);
        const Area clip = visible_area(img, x, y, radius, turned);
        std::vector<Mask> parts;
        long long pen = 0;
        for (char32_t cp : decode_utf8(utf8)) {
            const long long left = pen;
            pen += kBuiltinAdvance;
            if (!clip.meets(left, kBuiltinTop, left + kBuiltinGlyphWidth, kBuiltinLineHeight)) continue;
            const BitmapGlyph& g = glyph(cp);
            Mask m = blank_mask(clamp_pen(left), kBuiltinTop, kBuiltinGlyphWidth,
                                static_cast<int>(g.rows.size()));
            for (int r = 0; r < m.h; ++r) {
                for (int c = 0; c < m.w; ++c) m.at(c, r) = ink_at(g, r, c) ? 255 : 0;
            }
            parts.push_back(std::move(m));
        }
        const Mask m = combine(parts, clip);
        if (m.empty()) return;
        if (radius > 0) blend(img, x, y, dilate(m, radius), outline, turned);
        blend(img, x, y, m, fill, turned);
    }

    TextLayout layout(std::string_view utf8) const override {
        using namespace text_detail;
        TextLayout out;
        out.family = "Velkaro built-in";
        out.pixel_size = kBuiltinLineHeight;
        out.baseline = kBuiltinTop + 7;
        long long pen = 0;
        for (char32_t cp : decode_utf8(utf8)) {
            out.glyphs.push_back({0, clamp_pen(pen), cp});
            const BitmapGlyph& g = glyph(cp);
            for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
                for (int c = 0; c < kBuiltinGlyphWidth;) {
                    if (!ink_at(g, r, c)) {
                        ++c;
                        continue;
                    }
                    int end = c;
                    while (end < kBuiltinGlyphWidth && ink_at(g, r, end)) ++end;
                    out.ink.push_back({clamp_pen(pen + c), kBuiltinTop + r, end - c, 1});
                    c = end;
                }
            }
            pen += kBuiltinAdvance;
        }
        return out;
    }

private:
    static const text_detail::BitmapGlyph& glyph(char32_t cp) {
        const auto* g = text_detail::builtin_glyph(cp);
        return g != nullptr ? *g : text_detail::builtin_replacement_glyph();
    }
    static bool ink_at(const text_detail::BitmapGlyph& g, int r, int c) {
        return g.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#';
    }
};

// ---- FreeType fonts ----------------------------------------------------------------------

using freetype::FacePtr;
using freetype::GlyphPtr;
using freetype::LibraryPtr;
using freetype::StrokerPtr;

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(LibraryPtr lib, FacePtr face, int size, std::string path)
        : lib_(std::move(lib)), face_(std::move(face)), size_(size), path_(std::move(path)) {
        ascender_ = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    }

    bool is_builtin() const override { return false; }
    int pixel_size() const override { return size_; }

    TextBox bbox(std::string_view utf8) const override {
        std::lock_guard lock(mutex_);
        InkBox ink;
        const long long advance =
            for_each_glyph(decode_utf8(utf8), std::numeric_limits<long long>::max(),
                           [&](FT_Glyph glyph, int pen_x) { ink.add(to_mask(glyph, pen_x)); });
        return ink.box(advance);
    }

    void draw_text(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill, int outline_width,
                   Rgb outline, bool turned) const override {
        if (img.empty()) return;
        const int radius = std::max(0, outline_width);
        const Area clip = visible_area(img, x, y, radius + 1, turned);
        Mask fill_mask, outline_mask;
        {
            std::lock_guard lock(mutex_);
            StrokerPtr stroker;
            if (radius > 0) {
                FT_Stroker s = nullptr;
                if (FT_Stroker_New(lib_.get(), &s) == 0) {
                    stroker.reset(s);
                    FT_Stroker_Set(s, static_cast<FT_Fixed>(radius) * 64, FT_STROKER_LINECAP_ROUND,
                                   FT_STROKER_LINEJOIN_ROUND, 0);
                }
            }
            std::vector<Mask> fills, outlines;
            // No glyph of a real font reaches back further than a few ems from its pen position.
            const long long stop_at = clip.x1 + 4LL * size_;
            for_each_glyph(decode_utf8(utf8), stop_at, [&](FT_Glyph glyph, int pen_x) {
                FT_BBox cbox;
                FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &cbox);
                if (!clip.meets(static_cast<long long>(pen_x) + cbox.xMin,
                                static_cast<long long>(ascender_) - cbox.yMax,
                                static_cast<long long>(pen_x) + cbox.xMax + 1,
                                static_cast<long long>(ascender_) - cbox.yMin + 1)) {
                    return;
                }
                Mask f = to_mask(glyph, pen_x);
                if (radius > 0) {
                    GlyphPtr stroked;
                    if (stroker && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                        // Without destroying the source, success hands back a new glyph.
                        FT_Glyph g = glyph;
                        if (FT_Glyph_Stroke(&g, stroker.get(), 0) == 0 && g != glyph) stroked.reset(g);
                    }
                    outlines.push_back(stroked ? to_mask(stroked.get(), pen_x) : dilate(f, radius));
                }
                fills.push_back(std::move(f));
            });
            fill_mask = combine(fills, clip);
            outline_mask = combine(outlines, clip);
        }
        // The outline goes under the fill, so a thick outline never eats into the letters.
        blend(img, x, y, outline_mask, outline, turned);
        blend(img, x, y, fill_mask, fill, turned);
    }

    TextLayout layout(std::string_view utf8) const override {
        std::lock_guard lock(mutex_);
        FT_Face face = face_.get();
        TextLayout out;
        out.font_file = path_;
        out.face_index = 0;
        out.family = face->family_name != nullptr ? face->family_name : "";
        out.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        out.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        out.pixel_size = size_;
        out.baseline = ascender_;
        const std::u32string cps = decode_utf8(utf8);
        for_each_glyph(cps, std::numeric_limits<long long>::max(),
                       [&](FT_Glyph, int pen_x, FT_UInt index, std::size_t at) {
                           out.glyphs.push_back({index, pen_x, cps[at]});
                       });
        return out;
    }

private:
    // Lays the glyphs out on one line from the origin and hands each loaded glyph, with its
    // pen position in whole pixels, to fn, until the pen passes stop_at. Returns the advance
    // of the line in pixels. fn may also take the glyph index and the position of its
    // character in cps.
    template <typename Fn>
    long long for_each_glyph(const std::u32string& cps, long long stop_at, Fn&& fn) const {
        FT_Face face = face_.get();
        const bool kerning = FT_HAS_KERNING(face);
        long long pen = 0;  // 26.6
        FT_UInt previous = 0;
        for (std::size_t at = 0; at < cps.size(); ++at) {
            const char32_t cp = cps[at];
            if (((pen + 32) >> 6) > stop_at) break;
            const FT_UInt index = FT_Get_Char_Index(face, cp);
            if (kerning && previous != 0 && index != 0) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) {
                    pen += delta.x;
                }
            }
            previous = index;
            // A glyph that does not load falls back to the font's missing-glyph box.
            FT_UInt loaded = index;
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
                if (index == 0 || FT_Load_Glyph(face, 0, FT_LOAD_DEFAULT) != 0) continue;
                loaded = 0;
            }
            const long long advance = face->glyph->advance.x;
            FT_Glyph raw = nullptr;
            if (FT_Get_Glyph(face->glyph, &raw) == 0) {
                GlyphPtr glyph(raw);
                if constexpr (std::is_invocable_v<Fn, FT_Glyph, int, FT_UInt, std::size_t>) {
                    fn(glyph.get(), clamp_pen((pen + 32) >> 6), loaded, at);
                } else {
                    fn(glyph.get(), clamp_pen((pen + 32) >> 6));
                }
            }
            pen += advance;
        }
        return (pen + 32) >> 6;
    }

    Mask to_mask(FT_Glyph glyph, int pen_x) const {
        FT_Glyph g = glyph;
        if (g->format != FT_GLYPH_FORMAT_BITMAP) {
            if (FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 0) != 0) return {};
        }
        GlyphPtr owned(g != glyph ? g : nullptr);
        const auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
        const FT_Bitmap* bm = &bg->bitmap;
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        struct Done {
            FT_Library lib;
            FT_Bitmap* b;
            ~Done() { FT_Bitmap_Done(lib, b); }
        } done{lib_.get(), &converted};
        if (bm->pixel_mode != FT_PIXEL_MODE_GRAY) {
            if (FT_Bitmap_Convert(lib_.get(), bm, &converted, 1) != 0) return {};
            bm = &converted;
        }
        const int levels = std::max(2, static_cast<int>(bm->num_grays));
        Mask m = blank_mask(clamp_pen(static_cast<long long>(pen_x) + bg->left), ascender_ - bg->top,
                            static_cast<int>(bm->width), static_cast<int>(bm->rows));
        if (m.empty()) return {};
        const std::ptrdiff_t pitch = bm->pitch;
        // With a negative pitch the buffer starts at the bottom row.
        const unsigned char* top_row =
            pitch >= 0 ? bm->buffer : bm->buffer - pitch * (static_cast<std::ptrdiff_t>(m.h) - 1);
        for (int r = 0; r < m.h; ++r) {
            const unsigned char* src = top_row + pitch * r;
            for (int c = 0; c < m.w; ++c) {
                const int v = std::min(static_cast<int>(src[c]), levels - 1);
                m.at(c, r) = static_cast<std::uint8_t>(v * 255 / (levels - 1));
            }
        }
        return m;
    }

    LibraryPtr lib_;  // declared before the face: the face is released first
    FacePtr face_;
    int size_;
    std::string path_;
    int ascender_ = 0;
    // FreeType objects are not safe to share between threads; the face's glyph slot changes
    // on every load, so every use of the face is serialised.
    mutable std::mutex mutex_;
};

}  // namespace

std::shared_ptr<const Font> load_font_file(const std::string& path, int pixel_size) {
    try {
        FT_Library raw_lib = nullptr;
        if (FT_Init_FreeType(&raw_lib) != 0) return nullptr;
        LibraryPtr lib(raw_lib);
        FT_Face raw_face = nullptr;
        if (FT_New_Face(lib.get(), path.c_str(), 0, &raw_face) != 0) return nullptr;
        FacePtr face(raw_face);
        if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(std::max(1, pixel_size))) != 0) {
            return nullptr;
        }
        return std::make_shared<FreeTypeFont>(std::move(lib), std::move(face),
                                              std::max(1, pixel_size), path);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string freetype_version_text() {
    FT_Library raw_lib = nullptr;
    if (FT_Init_FreeType(&raw_lib) != 0) return {};
    const LibraryPtr lib(raw_lib);
    FT_Int major = 0;
    FT_Int minor = 0;
    FT_Int patch = 0;
    FT_Library_Version(lib.get(), &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::shared_ptr<const Font> builtin_font() {
    static const auto font = std::make_shared<const BuiltinFont>();
    return font;
}

std::string program_dir() {
    std::error_code ec;
    std::filesystem::path exe;
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    exe = std::filesystem::canonical(buf, ec);
    if (ec) exe = buf;
#elif defined(_WIN32)
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    exe = std::filesystem::path(buf);
    const std::u8string u8 = exe.parent_path().u8string();
    return std::string(u8.begin(), u8.end());
#else
    exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
#endif
    return exe.parent_path().string();
}

std::vector<std::string> program_data_dirs(const std::string& exe_dir) {
    if (exe_dir.empty()) return {};
    std::vector<std::string> dirs = {exe_dir};
    // Set by the build from the install layout, e.g. "../share/velkaro".
    const std::filesystem::path installed =
        (std::filesystem::path(exe_dir) / VELKARO_DATA_FROM_BIN).lexically_normal();
    std::string data = installed.string();
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    if (std::filesystem::path(data) != std::filesystem::path(exe_dir).lexically_normal()) {
        dirs.push_back(std::move(data));
    }
    return dirs;
}

std::vector<std::string> program_data_dirs() { return program_data_dirs(program_dir()); }

std::string_view font_family_name(FontFamily family) {
    return family == FontFamily::LiberationSans ? "Liberation Sans" : "DejaVu Sans";
}

std::optional<FontFamily> font_family_of(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (key == "dejavusans") return FontFamily::DejaVuSans;
    if (key == "liberationsans") return FontFamily::LiberationSans;
    return std::nullopt;
}

namespace {

// A font file under each of the program's data folders, then in the system's font folders.
void add_font_files(std::vector<std::string>& out, std::string_view file,
                    std::initializer_list<std::string_view> system_dirs) {
    for (const std::string& dir : program_data_dirs()) {
        out.push_back((std::filesystem::path(dir) / "fonts" / std::string(file)).string());
    }
    for (const std::string_view dir : system_dirs) {
        out.push_back((std::filesystem::path(std::string(dir)) / std::string(file)).string());
    }
}

constexpr std::string_view kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
constexpr std::string_view kLiberationDir = "/usr/share/fonts/truetype/liberation2";
constexpr std::string_view kOldLiberationDir = "/usr/share/fonts/truetype/liberation";

}  // namespace

std::vector<std::string> font_candidates(const FontFace& face) {
    if (face == FontFace{}) return font_candidates();
    std::vector<std::string> c;
    if (face.family == FontFamily::LiberationSans) {
        if (face.bold) add_font_files(c, "LiberationSans-Bold.ttf", {kLiberationDir, kOldLiberationDir});
        add_font_files(c, "LiberationSans-Regular.ttf", {kLiberationDir, kOldLiberationDir});
    }
    if (face.bold) add_font_files(c, "DejaVuSans-Bold.ttf", {kDejaVuDir});
    const std::vector<std::string> regular = font_candidates();
    c.insert(c.end(), regular.begin(), regular.end());
    return c;
}

std::vector<std::string> font_candidates() {
    std::vector<std::string> c = {
        "/System/Library/Fonts/Supplemental/Arial Bold.ttf",
        "/System/Library/Fonts/Supplemental/Arial.ttf",
        "/System/Library/Fonts/Helvetica.ttc",
        "/System/Library/Fonts/SFNS.ttf",
        "/Library/Fonts/Arial Bold.ttf",
        "/Library/Fonts/Arial.ttf",
        "arial.ttf",
        "Arial.ttf",
    };
    const std::vector<std::string> dirs = program_data_dirs();
    // An empty path never exists: it holds the place when the program's folder is unknown.
    if (dirs.empty()) c.emplace_back();
    for (const std::string& dir : dirs) {
        c.push_back((std::filesystem::path(dir) / "fonts" / "DejaVuSans.ttf").string());
    }
    c.emplace_back("C:/Windows/Fonts/arial.ttf");
    c.emplace_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return c;
}

std::shared_ptr<const Font> first_loadable_font(const std::vector<std::string>& candidates,
                                                int size) {
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) || ec) continue;
        if (auto font = load_font_file(path, size)) return font;
    }
    return builtin_font();
}

std::shared_ptr<const Font> _get_font(int size) { return first_loadable_font(font_candidates(), size); }

std::shared_ptr<const Font> get_font(const FontFace& face, int size) {
    return first_loadable_font(font_candidates(face), size);
}

}  // namespace velkaro
