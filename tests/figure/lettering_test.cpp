// The words' vocabulary as text enters it: letter styles, places, sizes, spans and headers.
#include "velkaro/figure/lettering.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

TEST(Lettering, LetterStylesNameAndStyleEveryLetter) {
    struct Case {
        LetterStyle style;
        const char* name;
        const char* b;
        const char* ab;  // index 27
    };
    const Case cases[] = {
        {LetterStyle::Upper, "A", "B", "AB"},
        {LetterStyle::Lower, "a", "b", "ab"},
        {LetterStyle::Parenthesised, "(a)", "(b)", "(ab)"},
        {LetterStyle::Dotted, "A.", "B.", "AB."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letter_style_name(c.style), c.name);
        EXPECT_EQ(letter_style_of(c.name), c.style);
        EXPECT_EQ(letter_style_of(std::string(" ") + c.name + " "), c.style);
        EXPECT_EQ(styled_letter(1, c.style), c.b);
        EXPECT_EQ(styled_letter(27, c.style), c.ab);
    }
    for (const char* bad : {"", "b", "(A)", "a.", "A)"}) EXPECT_EQ(letter_style_of(bad), std::nullopt) << bad;
}

TEST(Lettering, PlacesReadAsTheyAreWritten) {
    for (const TextPlace p : kTextPlaces) EXPECT_EQ(text_place_of(text_place_name(p)), p);
    struct Case {
        const char* text;
        std::optional<TextPlace> place;
    };
    const Case cases[] = {
        {"Bottom-Left", TextPlace::BottomLeft}, {"bottom left", TextPlace::BottomLeft},
        {"topright", TextPlace::TopRight},      {"center", TextPlace::Centre},
        {" centre ", TextPlace::Centre},        {"top", TextPlace::Top},
        {"middle", std::nullopt},               {"bottom-middle", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text_place_of(c.text), c.place) << c.text;
    EXPECT_EQ(place_column(TextPlace::TopLeft), -1);
    EXPECT_EQ(place_row(TextPlace::TopLeft), -1);
    EXPECT_EQ(place_column(TextPlace::Centre), 0);
    EXPECT_EQ(place_row(TextPlace::BottomRight), 1);
    EXPECT_EQ(place_column(TextPlace::Right), 1);
}

TEST(Lettering, SizesKeepTheirUnitAndComeToPixelsAndPoints) {
    struct Case {
        const char* text;
        std::optional<TextSize> size;
        int pixels_at_300;
        double points_at_300;
        const char* written;
    };
    const Case cases[] = {
        {"8pt", TextSize{8, TextSize::Unit::pt}, 33, 8, "8pt"},
        {" 8 PT ", TextSize{8, TextSize::Unit::pt}, 33, 8, "8pt"},
        {"7.5", TextSize{7.5, TextSize::Unit::pt}, 31, 7.5, "7.5pt"},
        {"40px", TextSize{40, TextSize::Unit::px}, 40, 9.6, "40px"},
        {"40.4 px", TextSize{40.4, TextSize::Unit::px}, 40, 9.6, "40.4px"},
        {"0pt", std::nullopt, 0, 0, ""},
        {"101pt", std::nullopt, 0, 0, ""},
        {"0.5px", std::nullopt, 0, 0, ""},
        {"3000px", std::nullopt, 0, 0, ""},
        {"8em", std::nullopt, 0, 0, ""},
        {"pt", std::nullopt, 0, 0, ""},
        {"", std::nullopt, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto size = parse_text_size(c.text);
        EXPECT_EQ(size, c.size);
        if (!size) continue;
        EXPECT_EQ(text_size_pixels(*size, 300), c.pixels_at_300);
        EXPECT_NEAR(text_size_points(*size, 300), c.points_at_300, 1e-12);
        EXPECT_EQ(text_size_text(*size), c.written);
        EXPECT_EQ(parse_text_size(text_size_text(*size)), size);
    }
}

TEST(Lettering, SpansAndHeadersCountFromOne) {
    struct Case {
        const char* text;
        std::optional<GridSpan> span;
    };
    const Case cases[] = {
        {"1", GridSpan{0, 0}}, {"2-3", GridSpan{1, 2}}, {" 2 - 3 ", GridSpan{1, 2}}, {"12", GridSpan{11, 11}},
        {"3-2", std::nullopt}, {"0", std::nullopt},     {"13", std::nullopt},       {"1-", std::nullopt},
        {"-2", std::nullopt},  {"a", std::nullopt},     {"1.5", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_grid_span(c.text), c.span) << c.text;
        if (c.span) {
            EXPECT_EQ(parse_grid_span(grid_span_text(*c.span)), c.span) << c.text;
        }
    }
    EXPECT_EQ(grid_span_text({1, 2}), "2-3");
    EXPECT_EQ(grid_span_text({0, 0}), "1");

    EXPECT_EQ(parse_header_text("2-3=Merge"), (HeaderText{{1, 2}, "Merge"}));
    EXPECT_EQ(parse_header_text("1=a = b"), (HeaderText{{0, 0}, "a = b"}));
    EXPECT_EQ(parse_header_text("1="), (HeaderText{{0, 0}, ""}));
    EXPECT_EQ(parse_header_text("Merge"), std::nullopt);
    EXPECT_EQ(parse_header_text("=Merge"), std::nullopt);
}

}  // namespace
}  // namespace velkaro
