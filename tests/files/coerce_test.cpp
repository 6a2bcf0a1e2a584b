#include "velkaro/files/coerce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

struct DimCase {
    Value raw;
    int expected;
};

TEST(ParseLayoutDim, CoercesEveryKindOfValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const DimCase cases[] = {
        // none and truth values give the default
        {Value(), 5},
        {Value(true), 5},
        {Value(false), 5},
        // numbers: truncated toward zero, clamped, non-finite gives the default
        {Value(3), 3},
        {Value(0), 1},
        {Value(-4), 1},
        {Value(13), 12},
        {Value(7.9), 7},
        {Value(3.9), 3},
        {Value(-0.5), 1},
        {Value(12.99), 12},
        {Value(1e300), 12},
        {Value(-1e300), 1},
        {Value(nan), 5},
        {Value(inf), 5},
        {Value(-inf), 5},
        {Value(std::numeric_limits<std::uint64_t>::max()), 12},
        {Value(std::numeric_limits<std::int64_t>::min()), 1},
        // text: the first run of digits, a "-" directly before it, anything around it ignored
        {Value("3"), 3},
        {Value(" 4 "), 4},
        {Value("3x"), 3},
        {Value("abc5def"), 5},
        {Value("2.7"), 2},
        {Value("1e3"), 1},
        {Value("-3"), 1},
        {Value("0"), 1},
        {Value("99"), 12},
        {Value("x"), 5},
        {Value(""), 5},
        {Value("   "), 5},
        {Value("3 columns"), 3},
        {Value("4 columns"), 4},
        {Value("20"), 12},
        {Value("0007"), 7},
        {Value("a-b6"), 6},
        {Value("--6"), 1},
        {Value("- 6"), 6},
        {Value("-0"), 1},
        {Value("+8"), 8},
        {Value("99999999999999999999"), 12},
        {Value("-99999999999999999999"), 1},
        {Value(std::string(100000, '9')), 12},
        // digits of other scripts, alone and mixed with ASCII digits
        {Value("\xd9\xa3"), 3},                   // Arabic-Indic three
        {Value("\xdb\xb1\xdb\xb1"), 11},          // Extended Arabic-Indic 11
        {Value("\xe0\xa5\xaf"), 9},               // Devanagari nine
        {Value("\xef\xbc\x91\xef\xbc\x90"), 10},  // fullwidth 10
        {Value("1\xd9\xa2"), 12},                 // "1" then Arabic-Indic two
        {Value("x\xf0\x9d\x9f\x90"), 2},          // mathematical bold two (U+1D7D0)
        {Value("\xf0\x9e\xa5\x94"), 4},           // Adlam four (U+1E954)
        {Value("\xf0\x91\xb7\xa7"), 7},           // Tolong Siki seven (U+11DE7)
        {Value("\xc2\xb2"), 5},                   // superscript two is not a decimal digit
        {Value("\xe2\x85\xa2"), 5},               // Roman numeral three neither
        {Value("\xe2\x88\x92"
               "3"),
         3},  // a minus sign other than "-" is ignored
        {Value("\xff"
               "4"),
         4},  // stray bytes are skipped
        // lists and objects go by their text form
        {Value::array({3, 4}), 3},
        {Value::object({{"n", 9}}), 9},
        {Value::array(), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(_parse_layout_dim(c.raw, 5), c.expected) << c.raw.dump();
    EXPECT_EQ(_parse_layout_dim(Value("x")), 2);
}

TEST(DecimalDigitValue, KnowsEveryRunOfTenAndNothingAround) {
    const char32_t zeros[] = {0x30,    0x660,   0x6F0,   0x966,   0xFF10,  0x104A0, 0x10D40,
                              0x116DA, 0x11DE0, 0x1CCF0, 0x1D7CE, 0x1D7F6, 0x1E5F1, 0x1FBF0};
    for (char32_t z : zeros) {
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(decimal_digit_value(z + k), k) << std::hex << static_cast<unsigned>(z);
    }
    for (char32_t c : {U'/', U':', U'a', char32_t(0x65F), char32_t(0x66A), char32_t(0xFF1A),
                       char32_t(0x1D7CD), char32_t(0x1FBFA), char32_t(0x10FFFF), char32_t(0xB2)})
        EXPECT_EQ(decimal_digit_value(c), -1) << std::hex << static_cast<unsigned>(c);
}

TEST(Utf8, ValidationIsStrict) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"10 \xc2\xb5m", true},
        {"\xf0\x9f\x98\x80", true},  // emoji
        {"\xef\xbf\xbd", true},      // a real U+FFFD
        {"\xff", false},
        {"\x80", false},              // stray continuation byte
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong, three bytes
        {"\xed\xa0\x80", false},      // encoded surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc2", false},              // truncated
        {"ok\xe2\x82", false},        // truncated at the end
    };
    for (const auto& [s, ok] : cases) EXPECT_EQ(is_valid_utf8(s), ok) << testing::PrintToString(s);
}

TEST(CoerceBoolSetting, FollowsTheTruthRules) {
    const std::tuple<Value, bool, bool> cases[] = {
        // value, default, expected
        {Value(), true, true},
        {Value(), false, false},
        {Value(true), false, true},
        {Value(false), true, false},
        {Value(0), true, false},
        {Value(2), false, true},
        {Value(-1), false, true},
        {Value(0.0), true, false},
        {Value(0.5), false, true},
        {Value(std::numeric_limits<double>::quiet_NaN()), false, true},
        {Value(" Off "), true, false},
        {Value("OFF"), true, false},
        {Value("no"), true, false},
        {Value("False"), true, false},
        {Value("0"), true, false},
        {Value(""), true, false},
        {Value("   "), true, false},
        {Value("on"), false, true},
        {Value("YES"), false, true},
        {Value("\ttrue\n"), false, true},
        {Value("1"), false, true},
        {Value("maybe"), true, true},
        {Value("maybe"), false, false},
        {Value("2"), false, false},
        {Value("0.0"), true, true},
        {Value::array(), true, true},
        {Value::object(), false, false},
    };
    for (const auto& [v, def, expected] : cases)
        EXPECT_EQ(_coerce_bool_setting(v, def), expected) << v.dump() << " default " << def;
}

TEST(CornerFromSettings, AcceptsOnlyExactCornerLabels) {
    const std::tuple<Value, std::string, std::string> cases[] = {
        {Value(" Top-right "), "Top-left", "Top-right"},
        {Value("Bottom-left"), "Top-left", "Bottom-left"},
        {Value("bottom-left"), "Bottom-right", "Bottom-right"},
        {Value("Top left"), "Top-left", "Top-left"},
        {Value(""), "Bottom-right", "Bottom-right"},
        {Value(), "Bottom-right", "Bottom-right"},
        {Value(3), "Top-left", "Top-left"},
        {Value::array({"Top-right"}), "Top-left", "Top-left"},
    };
    for (const auto& [v, def, expected] : cases)
        EXPECT_EQ(_corner_from_settings(v, def), expected) << v.dump();
}

}  // namespace
}  // namespace velkaro
