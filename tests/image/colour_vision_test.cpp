// Colour-vision simulation against the published matrices, greys unchanged, the picture the
// same as its colours; CIEDE2000 against published pairs; which channel colours look alike.
#include <gtest/gtest.h>

#include <cmath>

#include "velkaro/image/colour_vision.h"

namespace velkaro {
namespace {

// The matrices as published (Machado, Oliveira and Fernandes 2009, severity 1.0), and the
// method in double precision: decode, multiply, clamp, encode, round.
struct Reference {
    ColourVision vision;
    double m[3][3];
};
const Reference kReferences[] = {
    {ColourVision::protanopia,
     {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}},
    {ColourVision::deuteranopia,
     {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}},
    {ColourVision::tritanopia,
     {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}},
};

Rgb reference_simulation(const Reference& ref, Rgb c) {
    const auto decode = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const auto encode = [](double l) {
        l = std::fmin(1.0, std::fmax(0.0, l));
        const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        return static_cast<std::uint8_t>(std::lround(s * 255));
    };
    const double lin[3] = {decode(c.r), decode(c.g), decode(c.b)};
    std::uint8_t out[3];
    for (int row = 0; row < 3; ++row)
        out[row] = encode(ref.m[row][0] * lin[0] + ref.m[row][1] * lin[1] + ref.m[row][2] * lin[2]);
    return {out[0], out[1], out[2]};
}

const Rgb kColours[] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 0, 255},   {0, 255, 255},
                        {255, 255, 0}, {0xE6, 0x9F, 0}, {0x56, 0xB4, 0xE9}, {0, 0x9E, 0x73}, {0xD5, 0x5E, 0},
                        {128, 64, 32}, {17, 200, 99},   {250, 128, 114}, {1, 2, 3},       {254, 253, 1}};

TEST(ColourVision, SimulationFollowsTheMatrices) {
    for (const Reference& ref : kReferences) {
        SCOPED_TRACE(std::string(colour_vision_name(ref.vision)));
        EXPECT_EQ(colour_vision_matrix(ref.vision)[1][2], ref.m[1][2]);
        for (const Rgb c : kColours) {
            const Rgb got = simulate_colour_vision(c, ref.vision);
            const Rgb want = reference_simulation(ref, c);
            EXPECT_EQ(got, want) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " gives " << int(got.r) << ","
                                 << int(got.g) << "," << int(got.b);
        }
    }
    // Red and green both turn olive for a deuteranope; magenta turns blue, apart from them.
    EXPECT_EQ(simulate_colour_vision({255, 0, 0}, ColourVision::deuteranopia), (Rgb{163, 144, 0}));
    EXPECT_EQ(simulate_colour_vision({0, 255, 0}, ColourVision::deuteranopia), (Rgb{239, 214, 58}));
    EXPECT_EQ(simulate_colour_vision({255, 0, 255}, ColourVision::deuteranopia), (Rgb{104, 155, 250}));
    EXPECT_EQ(simulate_colour_vision({12, 34, 56}, ColourVision::normal), (Rgb{12, 34, 56}));
}

TEST(ColourVision, GreysStayGreyAndPicturesMatchTheirColours) {
    for (const ColourVision v : kColourVisions) {
        for (int level = 0; level < 256; ++level) {
            const auto l = static_cast<std::uint8_t>(level);
            EXPECT_EQ(simulate_colour_vision({l, l, l}, v), (Rgb{l, l, l})) << level;
        }
    }
    // Every pixel as its colour alone, over rows split between threads.
    RgbImage img(37, 41);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 6),
                                    static_cast<std::uint8_t>((x * y) % 256)});
    for (const ColourVision v : kColourVisions) {
        RgbImage seen = img;
        simulate_colour_vision(seen, v);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(seen.pixel(x, y), simulate_colour_vision(img.pixel(x, y), v)) << x << "," << y;
    }
    for (const ColourVision v : kColourVisions)
        EXPECT_EQ(colour_vision_from_name(std::string(colour_vision_name(v))), v);
    EXPECT_EQ(colour_vision_from_name("Deuteranopia"), ColourVision::deuteranopia);
    EXPECT_FALSE(colour_vision_from_name("deutan"));
}

TEST(ColourVision, Ciede2000MatchesPublishedPairs) {
    // Pairs and differences of the CIEDE2000 test data (Sharma, Wu and Dalal 2005).
    struct Pair {
        Lab x, y;
        double delta_e;
    };
    const Pair pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
        {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const Pair& p : pairs) {
        EXPECT_NEAR(delta_e_2000(p.x, p.y), p.delta_e, 1e-4);
        EXPECT_NEAR(delta_e_2000(p.y, p.x), p.delta_e, 1e-4);
    }
    // Without the lightness term, two greys of any lightness are one colour.
    EXPECT_NEAR(chromatic_delta_e_2000({20, 0, 0}, {90, 0, 0}), 0, 1e-12);
    EXPECT_GT(delta_e_2000({20, 0, 0}, {90, 0, 0}), 50);
    const Lab white = lab_of({255, 255, 255});
    EXPECT_NEAR(white.l, 100, 1e-3);
    EXPECT_NEAR(white.a, 0, 1e-3);
    EXPECT_NEAR(white.b, 0, 1e-3);
}

TEST(ColourVision, ChannelColoursThatLookAlike) {
    struct Case {
        Rgb a, b;
        std::optional<ColourVision> alike;  // the first vision to which they look alike
    };
    const Case cases[] = {
        {{255, 0, 0}, {0, 255, 0}, ColourVision::deuteranopia},   // red and green
        {{0, 255, 0}, {255, 255, 0}, ColourVision::protanopia},   // green and yellow
        {{0, 255, 0}, {0, 255, 255}, ColourVision::tritanopia},   // green and cyan
        {{0, 255, 0}, {0, 255, 0}, ColourVision::normal},         // one colour twice
        {{0, 255, 0}, {0, 128, 0}, ColourVision::normal},         // bright and dark green
        {{0xE6, 0x9F, 0}, {0xF0, 0xE4, 0x42}, ColourVision::protanopia},  // orange and yellow
        {{255, 0, 255}, {0, 255, 0}, std::nullopt},               // magenta and green
        {{0xE6, 0x9F, 0}, {0x56, 0xB4, 0xE9}, std::nullopt},      // orange and sky blue
        {{0, 0x72, 0xB2}, {0xD5, 0x5E, 0}, std::nullopt},         // blue and vermillion
        {{255, 0, 0}, {0, 0, 255}, std::nullopt},                 // red and blue
        {{0, 0, 255}, {255, 255, 0}, std::nullopt},               // blue and yellow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.r) + "," + std::to_string(c.a.g) + "," + std::to_string(c.a.b) + " / " +
                     std::to_string(c.b.r) + "," + std::to_string(c.b.g) + "," + std::to_string(c.b.b));
        const auto got = colours_alike(c.a, c.b);
        ASSERT_EQ(got.has_value(), c.alike.has_value());
        if (!got) continue;
        EXPECT_EQ(got->vision, *c.alike);
        EXPECT_LT(got->delta_e, kMinChannelDeltaE);
        EXPECT_EQ(colours_alike(c.b, c.a)->vision, got->vision);
    }
    // What is offered first: magenta and green apart for every reader.
    EXPECT_EQ(kChannelColourChoices[0].name, "Magenta");
    EXPECT_FALSE(colours_alike(kChannelColourChoices[0].rgb, kChannelColourChoices[1].rgb));
}

}  // namespace
}  // namespace velkaro
