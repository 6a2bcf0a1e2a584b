// Text measurement and outlined drawing with FreeType, plus a built-in bitmap font used when
// no font file loads.
//
// Layout origin: the left end of the line at the font's ascender. The bounding box is that of
// the pixels the text inks when drawn at origin (0, 0) without outline (right and bottom
// exclusive); a text without ink (empty, or blanks only) gives (0, 0, advance, 0). The outline
// reaches outline_width pixels beyond the glyphs' edges and is drawn under the fill.
// Characters a font lacks, and bytes that are not valid UTF-8, draw a visible replacement.
//
// Turned text (90 degrees counter-clockwise, reading upwards) is the same text drawn rotated
// about its layout origin: the pixel (c, r) of the level text, relative to its origin, lands on
// the pixel (x + r, y - 1 - c) of the image.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

// One glyph of a line as draw() places it.
struct PlacedGlyph {
    unsigned index = 0;      // glyph index in the font file's face (0 for the built-in font)
    int x = 0;               // pen position in whole pixels from the layout origin
    char32_t code_point = 0; // the character it draws
};

// A rectangle of pixels relative to the layout origin.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A line of text laid out exactly as draw() lays it out, for writers that keep text as text.
struct TextLayout {
    std::string font_file;  // the font file the glyphs come from; empty for the built-in font
    int face_index = 0;
    std::string family;     // as the font names itself
    bool bold = false;
    bool italic = false;
    int pixel_size = 0;     // the em, in pixels
    int baseline = 0;       // from the layout origin down to the glyphs' baseline, in pixels
    std::vector<PlacedGlyph> glyphs;
    // The built-in font only: the pixels it inks, row runs relative to the layout origin.
    std::vector<PixelRect> ink;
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
    void draw(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill, int outline_width,
              Rgb outline) const {
        draw_text(img, x, y, utf8, fill, outline_width, outline, false);
    }
    // The same text turned 90 degrees counter-clockwise about its origin (see the top).
    void draw_turned(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill, int outline_width,
                     Rgb outline) const {
        draw_text(img, x, y, utf8, fill, outline_width, outline, true);
    }
    virtual void draw_text(RgbImage& img, int x, int y, std::string_view utf8, Rgb fill,
                           int outline_width, Rgb outline, bool turned) const = 0;
    // The glyphs draw() would draw for utf8, and where.
    virtual TextLayout layout(std::string_view utf8) const = 0;
};

// Loads a TrueType/OpenType font file (first face of a collection) at a pixel size;
// nullptr when the file is missing or does not load.
std::shared_ptr<const Font> load_font_file(const std::string& path, int pixel_size);

// The built-in bitmap font. Characters it lacks draw a visible replacement glyph.
std::shared_ptr<const Font> builtin_font();

// The version of FreeType the program runs with ("2.12.1"); empty when it cannot start.
std::string freetype_version_text();

// The families a figure's text is set in: DejaVu Sans, and Liberation Sans, which has the
// widths of the sans-serif faces journals ask for. Both ship with the program.
enum class FontFamily : std::uint8_t { DejaVuSans, LiberationSans };
// "DejaVu Sans", "Liberation Sans": as shown, saved and given on the command line.
std::string_view font_family_name(FontFamily family);
// The name in any case, blanks around it and between the words ignored ("liberation sans",
// "LiberationSans"); none for other names.
std::optional<FontFamily> font_family_of(std::string_view name);

// A family in its regular or bold face.
struct FontFace {
    FontFamily family = FontFamily::DejaVuSans;
    bool bold = false;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The font file candidates in the order they are tried; candidate 9 is fonts/DejaVuSans.ttf
// under each of the program's data folders (program_data_dirs), in their order.
std::vector<std::string> font_candidates();
// The candidates of a face: the regular DejaVu Sans as above; any other face first its own
// files (under the program's data folders, then the system's), then, where none loads, the bold
// face of the family's regular files and the regular DejaVu Sans, so text is always drawn.
std::vector<std::string> font_candidates(const FontFace& face);

// The first candidate that exists and loads at `size` pixels, else the built-in font.
std::shared_ptr<const Font> _get_font(int size);
std::shared_ptr<const Font> get_font(const FontFace& face, int size);
std::shared_ptr<const Font> first_loadable_font(const std::vector<std::string>& candidates,
                                                int size);

// The folder holding the running executable (empty when it cannot be told).
std::string program_dir();

// The folders that hold the program's own files ("Velkaro logo.png", fonts/), in the order they
// are searched: the executable's folder, as in a build, then the installed data folder
// (share/velkaro beside the installed bin/). Empty when the executable's folder is unknown.
std::vector<std::string> program_data_dirs();
std::vector<std::string> program_data_dirs(const std::string& exe_dir);

// The most characters a text of a figure (the scale bar label) holds: far more than any figure
// can show at a size it is drawn at. Longer texts are cut, so that a label of millions of
// characters costs no more than one of this length.
inline constexpr std::size_t kMaxTextChars = 200;
// The first max_chars characters of UTF-8 text (a byte that starts no character counts as one),
// cut where a character ends.
std::string first_chars(std::string_view utf8, std::size_t max_chars);

namespace text_detail {

// Code points of a UTF-8 text; every byte that does not start a valid sequence (overlong forms,
// surrogates and values beyond U+10FFFF included) becomes U+FFFD.
std::u32string decode_utf8(std::string_view utf8);

// One glyph of the built-in font: rows of '#' (ink) and '.', rows 0-6 on and above the
// baseline, rows 7-8 for descenders.
struct BitmapGlyph {
    char32_t code_point;
    std::array<std::string_view, 9> rows;
};
inline constexpr int kBuiltinGlyphWidth = 5;
inline constexpr int kBuiltinAdvance = 6;
// Rows between the layout origin (the ascender line) and the glyphs' first row.
inline constexpr int kBuiltinTop = 2;
inline constexpr int kBuiltinLineHeight = 11;

// nullptr when the built-in font has no glyph for cp.
const BitmapGlyph* builtin_glyph(char32_t cp);
const BitmapGlyph& builtin_replacement_glyph();

}  // namespace text_detail

}  // namespace velkaro
