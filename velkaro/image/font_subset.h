// Cutting a font file down to the glyphs a text needs, for files that carry their own font.
#pragma once

#include <string>
#include <vector>

namespace velkaro {

// The bytes of a font file holding only the glyphs of the given characters (and the
// missing-glyph box) of face face_index of the font file at path, with the same outlines and
// metrics; empty when the file cannot be read or cut down.
std::string subset_font_file(const std::string& path, int face_index, const std::u32string& chars);

// The same for the given glyph indices, which the cut-down font keeps (unused indices hold
// empty glyphs), so that text can keep naming glyphs by their indices in the whole font.
std::string subset_font_glyphs(const std::string& path, int face_index,
                               const std::vector<unsigned>& glyphs);

}  // namespace velkaro
