// Owning handles of FreeType's objects, released in the right way when they go. For the core's
// own translation units that use FreeType (text, paths, the PDF writer's fonts).
#pragma once

#include <memory>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

namespace velkaro::freetype {

struct LibraryDeleter {
    void operator()(FT_Library lib) const noexcept { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
struct StrokerDeleter {
    void operator()(FT_Stroker s) const noexcept { FT_Stroker_Done(s); }
};
struct GlyphDeleter {
    void operator()(FT_Glyph g) const noexcept { FT_Done_Glyph(g); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;
using StrokerPtr = std::unique_ptr<std::remove_pointer_t<FT_Stroker>, StrokerDeleter>;
using GlyphPtr = std::unique_ptr<std::remove_pointer_t<FT_Glyph>, GlyphDeleter>;

}  // namespace velkaro::freetype
