/*
 * Checks the small helpers behind figure annotations: reading corner labels and colour texts,
 * choosing a contrasting colour, placing letters and scale bars, and naming panels. The tests are
 * tables of inputs and expected results and share no state. Unusable input gives a fallback
 * instead of a failure, but the fallbacks differ: an unknown corner puts a letter at the top left
 * and a scale bar at the bottom right.
 */
#include "velkaro/figure/annotation.h"

#include <gtest/gtest.h>

#include <string>

namespace velkaro {
namespace {

// The two tables belong together by index alone, so reordering or extending one without the other
// pairs a label with the wrong key.
TEST(CornerTables, LabelsAndKeysArePairedByPosition) {
    ASSERT_EQ(CORNERS.size(), CORNER_KEYS.size());
    const char* labels[] = {"Top-left", "Top-right", "Bottom-left", "Bottom-right"};
    const char* keys[] = {"tl", "tr", "bl", "br"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(CORNERS[i], labels[i]);
        EXPECT_EQ(CORNER_KEYS[i], keys[i]);
        EXPECT_EQ(_corner_key_from_label(CORNERS[i]), keys[i]);
    }
}

// Matching is exact: "Bottom-right " fails on its trailing blank, "Top-Left" on its capital, and
// "br" because it is a key and not a label.
TEST(CornerKeyFromLabel, AnythingElseIsTopLeft) {
    for (const char* text : {"bottom-right", "", "Bottom-right ", "br", "Top-Left", "x"}) {
        EXPECT_EQ(_corner_key_from_label(text), "tl") << "'" << text << "'";
    }
}

// The text is trimmed, must start with '#', and needs four characters in all, but its digits are
// not checked, so "#xyz!" passes. Length is counted after trimming: " #12 " has five characters
// before and three after.
TEST(ColorHex, AcceptsHashTextsOfFourCharactersOrMore) {
    struct Case {
        Value val;
        std::string expected;
    };
    const Case cases[] = {
        {"  #00FF00 \t", "#00FF00"},
        {"#abc", "#abc"},
        {"#xyz!", "#xyz!"},
        {"\u00a0#abc\u3000", "#abc"},  // Unicode blanks are trimmed too
        {"#12", "DEF"},
        {"00ff00", "DEF"},
        {"", "DEF"},
        {"   ", "DEF"},
        {" #12 ", "DEF"},
        {"#\u00b5\u00b5\u00b5", "#\u00b5\u00b5\u00b5"},  // four characters
        {"#\u00b5\u00b5", "DEF"},  // three characters although five bytes
        {Value(123456), "DEF"},
        {Value(1.5), "DEF"},
        {Value(true), "DEF"},
        {Value(nullptr), "DEF"},
        {Value::array({"#ffffff"}), "DEF"},
        {Value::object({{"c", "#ffffff"}}), "DEF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_color_hex(c.val, "DEF"), c.expected) << c.val.dump();
    }
}

// Stricter than _color_hex: the six places after '#' must all be hex digits, so "#fff" gives the
// fallback. Anything after them is ignored: "#ff800080" reads as ff, 80, 00, which is 255, 128, 0.
// A sign or blank in a digit's place is refused as well.
TEST(HexToRgb, ReadsTheSixDigitFormOnly) {
    const Rgb def{1, 2, 3};
    struct Case {
        Value val;
        Rgb expected;
    };
    const Case cases[] = {
        {"#FF8000", {255, 128, 0}},
        {"#ff8000", {255, 128, 0}},
        {"#ff800080", {255, 128, 0}},
        {" #00ff00 ", {0, 255, 0}},
        {"#000000", {0, 0, 0}},
        {"#fff", def},
        {"#12345", def},
        {"#gg0000", def},
        {"#00gg00", def},
        {"#0000g0", def},
        {"#+f0000", def},
        {"# f0000", def},
        {"#ff\u00b5000", def},
        {"ff8000ff", def},
        {Value(nullptr), def},
        {Value(16744448), def},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_hex_to_rgb(c.val, def), c.expected) << c.val.dump();
    }
    // With no fallback given, unreadable text gives black.
    EXPECT_EQ(_hex_to_rgb("#fff"), (Rgb{0, 0, 0}));
}

TEST(ContrastRgb, ChoosesByLuma) {
    struct Case {
        Rgb in;
        Rgb expected;
    };
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    const Case cases[] = {
        {{0, 0, 0}, white},       {{160, 160, 160}, white}, {{161, 161, 161}, black},
        {{255, 0, 0}, white},     {{0, 255, 0}, white},     {{255, 255, 0}, black},
        {{0, 255, 255}, black},   {{255, 255, 255}, black},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_contrast_rgb(c.in), c.expected)
            << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    }
}

// The point lies margin pixels in from the corner, and the anchor names the text's own corner that
// sits on it: "tr" in 400 x 300 gives x = 400 - 8 = 392 and y = 8. Keys are case-sensitive, so
// "BR" counts as unknown.
TEST(CornerLabelGeometry, PlacesMarginInFromEachCorner) {
    struct Case {
        const char* corner;
        int cw, ch, margin;
        LabelPlacement expected;
    };
    const Case cases[] = {
        {"tl", 400, 300, 8, {8, 8, Anchor::NorthWest}},
        {"tr", 400, 300, 8, {392, 8, Anchor::NorthEast}},
        {"bl", 400, 300, 8, {8, 292, Anchor::SouthWest}},
        {"br", 400, 400, 8, {392, 392, Anchor::SouthEast}},
        {"br", 100, 50, 3, {97, 47, Anchor::SouthEast}},
        {"Bottom-right", 400, 400, 8, {8, 8, Anchor::NorthWest}},
        {"", 400, 400, 8, {8, 8, Anchor::NorthWest}},
        {"BR", 400, 400, 8, {8, 8, Anchor::NorthWest}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_corner_label_geometry(c.corner, c.cw, c.ch, c.margin), c.expected)
            << c.corner << " " << c.cw << "x" << c.ch;
    }
    // The margin is 8 when left out.
    EXPECT_EQ(_corner_label_geometry("br", 400, 400), (LabelPlacement{392, 392, Anchor::SouthEast}));
    EXPECT_TRUE(is_east(Anchor::NorthEast) && is_east(Anchor::SouthEast));
    EXPECT_FALSE(is_east(Anchor::NorthWest) || is_east(Anchor::SouthWest));
    EXPECT_TRUE(is_south(Anchor::SouthWest) && is_south(Anchor::SouthEast));
    EXPECT_FALSE(is_south(Anchor::NorthWest) || is_south(Anchor::NorthEast));
}

// Bottom corners leave 20 px under the bar for its label, top corners do not: "br" gives x = 400 -
// 12 - 50 = 338 and y = 400 - 12 - 20 - 12 = 356.
TEST(CornerScaleBarXy, KeepsBarAndLabelMarginFromTheCorner) {
    struct Case {
        const char* corner;
        int cw, ch, bw, bh;
        PointI expected;
    };
    const Case cases[] = {
        {"tl", 400, 400, 50, 12, {12, 12}},
        {"tr", 400, 400, 50, 12, {338, 12}},
        {"bl", 400, 400, 50, 12, {12, 356}},
        {"br", 400, 400, 50, 12, {338, 356}},
        {"nowhere", 400, 400, 50, 12, {338, 356}},
        {"", 400, 400, 50, 12, {338, 356}},
        {"br", 30, 30, 50, 12, {-32, -14}},  // nothing is clamped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_corner_scale_bar_xy(c.corner, c.cw, c.ch, c.bw, c.bh), c.expected) << c.corner;
    }
    // The last two arguments are the label's room and the margin, in that order: x = 200 - 10 - 3
    // = 187 and y = 100 - 5 - 7 - 3 = 85.
    EXPECT_EQ(_corner_scale_bar_xy("br", 200, 100, 10, 5, 7, 3), (PointI{187, 85}));
}

// There is no zero digit, so Z is followed by AA. Index 143 is 117 past AA; 117 = 4 * 26 + 13
// gives E and N. The 26 + 676 names of one or two letters end at 701.
TEST(PanelLabel, NamesIndicesInBijectiveBase26) {
    struct Case {
        int index;
        const char* letter;
    };
    const Case cases[] = {{0, "A"},   {1, "B"},   {25, "Z"},   {26, "AA"},  {27, "AB"},
                          {51, "AZ"}, {52, "BA"}, {77, "BZ"},  {78, "CA"},  {104, "DA"},
                          {130, "EA"}, {143, "EN"}, {701, "ZZ"}};
    for (const auto& c : cases) EXPECT_EQ(_panel_label(c.index), c.letter) << c.index;
    // Outside the range a grid can reach: still a text, never a failure.
    EXPECT_EQ(_panel_label(702), "AAA");
    EXPECT_EQ(_panel_label(-1), "");
}

}  // namespace
}  // namespace velkaro
