// Text measurement and outlined drawing with FreeType, plus a built-in bitmap font used when
// no font file loads.
//
// Layout origin: the left end of the line at the font's ascender. The bounding box is that of
// the text drawn at origin (0, 0) without outline. The outline is drawn under the fill.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

struct TextBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Font {
public:
    virtual ~Font() = default;
    // True for the built-in bitmap font, which keeps its own fixed size.
    virtual bool is_builtin() const = 0;
    // The pixel size the font was loaded at (the built-in font reports its own size).
    virtual int pixel_size() const = 0;
    virtual TextBox bbox(std::string_view utf8) const = 0;
    // Draws utf8 with its layout origin at (x, y), clipped to the image.
    virtual void draw(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill,
                      int outline_width, Rgb outline) const = 0;
};

// Loads a TrueType/OpenType font file (first face of a collection) at a pixel size;
// nullptr when the file is missing or does not load.
std::shared_ptr<const Font> load_font_file(const std::string& path, int pixel_size);

// The built-in bitmap font. Characters it lacks draw a visible replacement glyph.
std::shared_ptr<const Font> builtin_font();

// The font file candidates in the order they are tried; candidate 9 is fonts/DejaVuSans.ttf
// under the folder holding the executable.
std::vector<std::string> font_candidates();

// The first candidate that exists and loads at `size` pixels, else the built-in font.
std::shared_ptr<const Font> _get_font(int size);
std::shared_ptr<const Font> first_loadable_font(const std::vector<std::string>& candidates,
                                                int size);

// The folder holding the running executable (empty when it cannot be told).
std::string program_dir();

}  // namespace velkaro
