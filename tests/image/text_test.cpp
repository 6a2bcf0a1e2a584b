#include "velkaro/image/text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <algorithm>

namespace velkaro {
namespace {

namespace fs = std::filesystem;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};

struct InkBounds {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 exclusive
};

InkBounds ink_bounds(const RgbImage& img, Rgb background) {
    InkBounds b;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) == background) continue;
            ++b.count;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
        }
    }
    return b;
}

int count_color(const RgbImage& img, Rgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
}

std::shared_ptr<const Font> dejavu(int size) {
    if (!fs::exists(kDejaVu)) return nullptr;
    return load_font_file(kDejaVu, size);
}

TEST(DecodeUtf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::u32string out;
    };
    const Case cases[] = {
        {"Ab", U"Ab"},
        {"10 \xc2\xb5m", U"10 \u00b5m"},
        {"\xe2\x82\xac", U"\u20ac"},
        {"\xf0\x9f\x94\xac", U"\U0001F52C"},
        {"\x80", U"\ufffd"},                       // lone continuation byte
        {"\xc0\xaf", U"\ufffd\ufffd"},             // overlong '/'
        {"\xe0\x80\xaf", U"\ufffd\ufffd\ufffd"},   // overlong, three bytes
        {"\xe2\x82", U"\ufffd\ufffd"},             // cut short
        {"a\xe2\x82", U"a\ufffd\ufffd"},
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},   // surrogate
        {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
        {"\xff" "A", U"\ufffdA"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_detail::decode_utf8(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(BuiltinFont, CoversPrintableAsciiWithWellFormedGlyphs) {
    for (char32_t cp = 32; cp <= 126; ++cp) {
        const auto* g = text_detail::builtin_glyph(cp);
        ASSERT_NE(g, nullptr) << static_cast<int>(cp);
        EXPECT_EQ(g->code_point, cp);
        bool ink = false;
        for (auto row : g->rows) {
            ASSERT_EQ(row.size(), 5u) << static_cast<int>(cp);
            ink = ink || row.find('#') != std::string_view::npos;
        }
        EXPECT_EQ(ink, cp != U' ') << static_cast<int>(cp);
    }
    EXPECT_EQ(text_detail::builtin_glyph(U'\u20ac'), nullptr);
}

TEST(BuiltinFont, MeasuresInkFromTheAscenderLine) {
    const auto font = builtin_font();
    EXPECT_TRUE(font->is_builtin());
    EXPECT_EQ(font->pixel_size(), 11);
    struct Case {
        const char* text;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"A", 0, 2, 5, 9},     {"AB", 0, 2, 11, 9}, {"g", 0, 4, 5, 11},
        {"A g", 0, 2, 17, 11}, {"   ", 0, 0, 18, 0}, {"", 0, 0, 0, 0},
        {".", 1, 7, 3, 9},
    };
    for (const auto& c : cases) {
        const TextBox b = font->bbox(c.text);
        EXPECT_EQ(b.left, c.left) << c.text;
        EXPECT_EQ(b.top, c.top) << c.text;
        EXPECT_EQ(b.right, c.right) << c.text;
        EXPECT_EQ(b.bottom, c.bottom) << c.text;
    }
}

// Ink drawn at (x, y) lies exactly in the measured box moved by (x, y).
void expect_ink_matches_bbox(const Font& font, const std::string& text, int x, int y) {
    RgbImage img(300, 200, kWhite);
    font.draw(img, x, y, text, kBlack, 0, kRed);
    const TextBox b = font.bbox(text);
    const InkBounds ink = ink_bounds(img, kWhite);
    ASSERT_GT(ink.count, 0) << text;
    EXPECT_EQ(ink.x0, x + b.left) << text;
    EXPECT_EQ(ink.y0, y + b.top) << text;
    EXPECT_EQ(ink.x1, x + b.right) << text;
    EXPECT_EQ(ink.y1, y + b.bottom) << text;
    EXPECT_EQ(count_color(img, kRed), 0) << "no outline was asked for";
}

TEST(BuiltinFont, DrawsWhereItMeasures) {
    for (const char* text : {"A", "Velkaro 10 um", "g|j", "\xe2\x82\xac"}) {
        expect_ink_matches_bbox(*builtin_font(), text, 37, 51);
    }
}

TEST(BuiltinFont, MissingAndInvalidCharactersDrawTheReplacementBox) {
    const auto font = builtin_font();
    const std::string replacement_text = "\xe4\xb8\xad";  // a character the font lacks
    RgbImage lacking(40, 20, kWhite);
    font->draw(lacking, 2, 2, replacement_text, kBlack, 0, kWhite);
    EXPECT_EQ(count_color(lacking, kBlack), 35 - 5) << "a 5 x 7 box with a five-pixel hole";

    for (const std::string& text : {std::string("\xc2\xb5"), std::string("\xff\xfe"),
                                   std::string("\xe2\x82"), std::string("\x01")}) {
        RgbImage img(40, 20, kWhite);
        font->draw(img, 2, 2, text, kBlack, 0, kWhite);
        EXPECT_GT(count_color(img, kBlack), 5) << testing::PrintToString(text);
    }
}

TEST(BuiltinFont, OutlineSurroundsTheFill) {
    const auto font = builtin_font();
    RgbImage img(40, 30, kWhite);
    font->draw(img, 10, 5, "I", kBlack, 1, kRed);
    const TextBox b = font->bbox("I");
    // Left of the stem's top row sits outline, and the stem itself stays fill.
    EXPECT_EQ(img.pixel(10 + b.left - 1, 5 + b.top), kRed);
    EXPECT_EQ(img.pixel(10 + 2, 5 + b.top + 3), kBlack);
    EXPECT_EQ(img.pixel(10 + b.right, 5 + b.bottom), kRed) << "round brush reaches diagonals";
    EXPECT_EQ(img.pixel(10 + b.right + 1, 5 + b.bottom), kWhite);
}

TEST(Text, DrawingIsClippedToTheImage) {
    const auto fonts = {builtin_font(), dejavu(40)};
    for (const auto& font : fonts) {
        if (!font) continue;
        RgbImage img(12, 9, kWhite);
        for (auto [x, y] : {std::pair{-30, -30}, {5, 4}, {-5, 0}, {11, 8}, {-2000000000, 2000000000}}) {
            font->draw(img, x, y, "WgQ\xc2\xb5", kBlack, 3, kRed);
        }
        RgbImage empty;
        font->draw(empty, 0, 0, "A", kBlack, 1, kRed);
        EXPECT_GT(count_color(img, kBlack) + count_color(img, kRed), 0);
    }
}

TEST(Text, VeryLongTextDrawsOnlyWhatShows) {
    const auto fonts = {builtin_font(), dejavu(200)};
    for (const auto& font : fonts) {
        if (!font) continue;
        const std::string start = "10 \xc2\xb5m" + std::string(25, 'W');  // wider than the image
        std::string long_text = start;
        for (int i = 0; i < 200000; ++i) long_text += "W";
        RgbImage expected(120, 90, kWhite);
        RgbImage actual(120, 90, kWhite);
        font->draw(expected, 5, 3, start, kBlack, 2, kRed);
        font->draw(actual, 5, 3, long_text, kBlack, 2, kRed);
        EXPECT_TRUE(actual == expected) << (font->is_builtin() ? "built-in" : "FreeType");
    }
}

TEST(FreeTypeFont, BoxGrowsWithTextAndFollowsTheSize) {
    const auto f26 = dejavu(26);
    if (!f26) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    EXPECT_FALSE(f26->is_builtin());
    EXPECT_EQ(f26->pixel_size(), 26);
    const TextBox a = f26->bbox("A");
    const TextBox ab = f26->bbox("AB");
    const TextBox abc = f26->bbox("ABC");
    EXPECT_LT(a.right - a.left, ab.right - ab.left);
    EXPECT_LT(ab.right - ab.left, abc.right - abc.left);
    // A capital starts below the ascender line and is most of the size high.
    EXPECT_GT(a.top, 0);
    EXPECT_GE(a.bottom - a.top, 26 / 2);
    EXPECT_LE(a.bottom - a.top, 26);
    EXPECT_EQ(ab.top, a.top);
    // A descender reaches below the capital's baseline.
    EXPECT_GT(f26->bbox("g").bottom, a.bottom);

    const auto f133 = dejavu(133);
    ASSERT_TRUE(f133);
    const TextBox big = f133->bbox("A");
    const double ratio = static_cast<double>(big.bottom - big.top) / (a.bottom - a.top);
    EXPECT_NEAR(ratio, 133.0 / 26.0, 0.5);
}

TEST(FreeTypeFont, DrawsWhereItMeasures) {
    const auto font = dejavu(40);
    if (!font) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    for (const char* text : {"A", "EN", "10 \xc2\xb5m", "gjy"}) {
        expect_ink_matches_bbox(*font, text, 23, 41);
    }
}

TEST(FreeTypeFont, OutlineIsDrawnAroundAndUnderTheFill) {
    const auto font = dejavu(60);
    if (!font) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    RgbImage img(200, 120, kWhite);
    const int x = 40, y = 20;
    font->draw(img, x, y, "I", kBlack, 3, kRed);
    const TextBox b = font->bbox("I");
    const int mid_y = y + (b.top + b.bottom) / 2;
    // Left of the stem: outline; across the stem's middle: fill, untouched by the outline.
    EXPECT_EQ(img.pixel(x + b.left - 2, mid_y), kRed);
    EXPECT_EQ(img.pixel(x + (b.left + b.right) / 2, mid_y), kBlack);
    EXPECT_EQ(img.pixel(x + b.right + 1, mid_y), kRed);
    const InkBounds ink = ink_bounds(img, kWhite);
    EXPECT_LE(ink.x0, x + b.left - 3);
    EXPECT_GE(ink.x1, x + b.right + 3);
    EXPECT_GT(count_color(img, kRed), 100);
}

TEST(FreeTypeFont, InvalidUtf8AndMissingGlyphsStillDraw) {
    const auto font = dejavu(30);
    if (!font) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    for (const std::string& text : {std::string("\xff"), std::string("\xe2\x82"),
                                   std::string("\xf4\x90\x80\x80"), std::string("\xef\xbf\xbe")}) {
        RgbImage img(100, 60, kWhite);
        font->draw(img, 5, 5, text, kBlack, 1, kRed);
        const TextBox b = font->bbox(text);
        EXPECT_GT(b.right - b.left, 0) << testing::PrintToString(text);
        EXPECT_GT(ink_bounds(img, kWhite).count, 0) << testing::PrintToString(text);
    }
}

TEST(FreeTypeFont, LayoutGivesTheGlyphsWhereDrawingPutsThem) {
    // Flat-bottomed capitals end on the baseline row; each glyph starts at its pen position,
    // kerning and all.
    for (const int size : {11, 17, 26, 53}) {
        const auto font = dejavu(size);
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
        SCOPED_TRACE(size);
        const TextLayout l = font->layout("HAVE 10 \xc2\xb5m");
        EXPECT_EQ(l.font_file, kDejaVu);
        EXPECT_EQ(l.family, "DejaVu Sans");
        EXPECT_FALSE(l.bold);
        EXPECT_EQ(l.pixel_size, size);
        EXPECT_TRUE(l.ink.empty());
        ASSERT_EQ(l.glyphs.size(), 10u);
        EXPECT_EQ(l.glyphs[0].x, 0);
        EXPECT_EQ(l.glyphs[8].code_point, U'\u00b5');
        for (std::size_t i = 1; i < l.glyphs.size(); ++i) EXPECT_GT(l.glyphs[i].x, l.glyphs[i - 1].x);

        RgbImage img(8 * size, 3 * size, kWhite);
        font->draw(img, 5, 7, "E", kBlack, 0, kBlack);
        EXPECT_EQ(ink_bounds(img, kWhite).y1, 7 + font->layout("E").baseline);

        // A glyph drawn alone at its pen position inks the same pixels as within the line.
        RgbImage line(8 * size, 3 * size, kWhite);
        font->draw(line, 5, 7, "HAV", kBlack, 0, kBlack);
        RgbImage alone(8 * size, 3 * size, kWhite);
        font->draw(alone, 5 + font->layout("HAV").glyphs[2].x, 7, "V", kBlack, 0, kBlack);
        EXPECT_EQ(ink_bounds(line, kWhite).x1, ink_bounds(alone, kWhite).x1);
    }
}

TEST(BuiltinFont, LayoutGivesThePixelsItDraws) {
    const auto font = builtin_font();
    const TextLayout l = font->layout("A\xff");
    EXPECT_TRUE(l.font_file.empty());
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[1].x, text_detail::kBuiltinAdvance);
    EXPECT_EQ(l.glyphs[1].code_point, U'\uFFFD');
    RgbImage drawn(40, 20, kWhite);
    font->draw(drawn, 3, 4, "A\xff", kBlack, 0, kBlack);
    RgbImage from_layout(40, 20, kWhite);
    for (const PixelRect& r : l.ink) {
        for (int x = r.x; x < r.x + r.w; ++x)
            for (int y = r.y; y < r.y + r.h; ++y) from_layout.set_pixel(3 + x, 4 + y, kBlack);
    }
    EXPECT_TRUE(drawn == from_layout);
}

TEST(FreeTypeFont, OneFontDrawsFromSeveralThreads) {
    const auto font = dejavu(30);
    if (!font) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    RgbImage expected(200, 60, kWhite);
    font->draw(expected, 3, 3, "Velkaro", kBlack, 2, kRed);
    std::vector<RgbImage> results(4, RgbImage(200, 60, kWhite));
    {
        std::vector<std::jthread> threads;
        for (auto& r : results) {
            threads.emplace_back([&font, &r] {
                for (int i = 0; i < 20; ++i) font->draw(r, 3, 3, "Velkaro", kBlack, 2, kRed);
            });
        }
    }
    for (const auto& r : results) EXPECT_EQ(ink_bounds(r, kWhite).count, ink_bounds(expected, kWhite).count);
}

class TempDir : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velkaro_text_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

using FontLookup = TempDir;

TEST_F(FontLookup, FallsBackToTheBuiltinFontWhenNothingLoads) {
    const fs::path not_a_font = dir_ / "broken.ttf";
    std::ofstream(not_a_font) << "this is not a font";
    fs::create_directories(dir_ / "folder.ttf");
    const auto font = first_loadable_font(
        {"", (dir_ / "missing.ttf").string(), not_a_font.string(), (dir_ / "folder.ttf").string()},
        26);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->is_builtin());
    EXPECT_EQ(font->pixel_size(), 11) << "the built-in font keeps its own size";
    EXPECT_EQ(load_font_file(not_a_font.string(), 26), nullptr);
    EXPECT_EQ(load_font_file((dir_ / "missing.ttf").string(), 26), nullptr);
}

TEST_F(FontLookup, TakesTheFirstCandidateThatLoads) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    const auto font = first_loadable_font({(dir_ / "missing.ttf").string(), kDejaVu}, 33);
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->is_builtin());
    EXPECT_EQ(font->pixel_size(), 33);
}

TEST_F(FontLookup, RelativeNamesAreLookedUpInTheWorkingDirectory) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(first_loadable_font({"arial.ttf"}, 20)->is_builtin());
    fs::copy_file(kDejaVu, dir_ / "arial.ttf");
    EXPECT_FALSE(first_loadable_font({"arial.ttf"}, 20)->is_builtin())
        << "a font that appears is found on the next call";
    fs::current_path(old_cwd);
}

TEST(FontCandidates, ListsTheProgramsOwnFontFolderInABuildAndInAnInstallation) {
    const auto c = font_candidates();
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0], "/System/Library/Fonts/Supplemental/Arial Bold.ttf");
    EXPECT_EQ(c[2], "/System/Library/Fonts/Helvetica.ttc");
    EXPECT_EQ(c[6], "arial.ttf");
    EXPECT_EQ(c[7], "Arial.ttf");
    const std::string dir = program_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::exists(fs::path(dir) / "image_tests")) << dir;
    EXPECT_EQ(fs::path(c[8]), fs::path(dir) / "fonts" / "DejaVuSans.ttf");
    EXPECT_EQ(fs::path(c[9]),
              (fs::path(dir) / ".." / "share" / "velkaro" / "fonts" / "DejaVuSans.ttf")
                  .lexically_normal());
    EXPECT_EQ(c[10], "C:/Windows/Fonts/arial.ttf");
    EXPECT_EQ(c[11], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

// The image turned a quarter counter-clockwise: its pixel (x, y) at (y, w - 1 - x).
RgbImage turned_image(const RgbImage& img) {
    RgbImage out(img.height(), img.width());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.set_pixel(y, img.width() - 1 - x, img.pixel(x, y));
    return out;
}

TEST(Text, TurnedTextIsTheLevelTextTurnedAboutItsOrigin) {
    // Level at (x, y) in a w x h image; turned at (y, w - x) in the turned image: pixel for pixel
    // the same, outline and clipping included, for both kinds of font.
    const std::shared_ptr<const Font> fonts[] = {dejavu(31), builtin_font()};
    for (const auto& font : fonts) {
        if (!font) continue;
        SCOPED_TRACE(font->is_builtin() ? "built-in" : "DejaVu Sans");
        struct Place {
            int x, y;
        };
        for (const Place at : {Place{20, 15}, Place{-7, 30}, Place{150, -10}}) {
            RgbImage level(180, 70, kWhite);
            font->draw(level, at.x, at.y, "Treated 10 g", kBlack, 2, kRed);
            RgbImage turned(70, 180, kWhite);
            font->draw_turned(turned, at.y, level.width() - at.x, "Treated 10 g", kBlack, 2, kRed);
            EXPECT_TRUE(turned == turned_image(level)) << at.x << "," << at.y;
        }
    }
}

TEST(FontFaces, EachFamilyAndFaceHasItsOwnFilesFirst) {
    // The regular DejaVu Sans keeps its candidates; the other faces put their own files first,
    // the program's copy before the system's, then fall back to the families that are shipped.
    EXPECT_EQ(font_candidates(FontFace{}), font_candidates());
    const std::string dir = program_dir();
    const auto liberation_bold = font_candidates(FontFace{FontFamily::LiberationSans, true});
    ASSERT_GE(liberation_bold.size(), 4u);
    EXPECT_EQ(fs::path(liberation_bold[0]), fs::path(dir) / "fonts" / "LiberationSans-Bold.ttf");
    EXPECT_EQ(liberation_bold[2], "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    const auto regular = std::find(liberation_bold.begin(), liberation_bold.end(),
                                   "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    const auto dejavu_bold = std::find(liberation_bold.begin(), liberation_bold.end(),
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    EXPECT_LT(regular, dejavu_bold);
    EXPECT_NE(dejavu_bold, liberation_bold.end());
    EXPECT_EQ(liberation_bold.back(), font_candidates().back());

    for (const auto& [name, family] : {std::pair{"DejaVu Sans", FontFamily::DejaVuSans},
                                       std::pair{" liberation  sans ", FontFamily::LiberationSans},
                                       std::pair{"LiberationSans", FontFamily::LiberationSans}}) {
        EXPECT_EQ(font_family_of(name), family) << name;
    }
    EXPECT_EQ(font_family_of("Arial"), std::nullopt);
    EXPECT_EQ(font_family_of(""), std::nullopt);
    EXPECT_EQ(font_family_name(FontFamily::LiberationSans), "Liberation Sans");

    // Where the files are installed, each face draws with its own.
    if (fs::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf")) {
        const auto bold = get_font(FontFace{FontFamily::LiberationSans, true}, 40);
        const TextLayout l = bold->layout("a");
        EXPECT_EQ(l.family, "Liberation Sans");
        EXPECT_TRUE(l.bold);
        EXPECT_FALSE(get_font(FontFace{FontFamily::LiberationSans, false}, 40)->layout("a").bold);
    }
}

TEST(ProgramDataDirs, TheExecutablesFolderThenTheInstalledDataFolder) {
    EXPECT_EQ(program_data_dirs("/opt/velkaro/bin"),
              (std::vector<std::string>{"/opt/velkaro/bin", "/opt/velkaro/share/velkaro"}));
    EXPECT_EQ(program_data_dirs("/usr/bin"),
              (std::vector<std::string>{"/usr/bin", "/usr/share/velkaro"}));
    EXPECT_TRUE(program_data_dirs("").empty());
}

TEST(GetFont, GivesAFontForEverySize) {
    for (int size : {1, 10, 26, 268}) {
        const auto font = _get_font(size);
        ASSERT_TRUE(font);
        if (!font->is_builtin()) {
            EXPECT_EQ(font->pixel_size(), size);
        }
        EXPECT_GE(font->bbox("A").right, 1);
    }
}

}  // namespace
}  // namespace velkaro
