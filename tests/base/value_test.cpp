#include "velkaro/base/value.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

TEST(ValueText, FollowsTheTextFormOfEachKind) {
    const std::pair<Value, std::string> cases[] = {
        {Value("abc"), "abc"},       {Value(3), "3"},           {Value(-7), "-7"},
        {Value(80.0), "80.0"},       {Value(80.5), "80.5"},     {Value(1e16), "1e+16"},
        {Value(1e15), "1000000000000000.0"},                    {Value(0.0001), "0.0001"},
        {Value(1e-5), "1e-05"},      {Value(-2.5), "-2.5"},     {Value(true), "True"},
        {Value(false), "False"},     {Value(nullptr), "None"},  {Value::array({1, 2}), "[1,2]"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(value_text(v), text) << v.dump();
}

TEST(NonemptyStr, TrimsAndFallsBack) {
    EXPECT_EQ(_nonempty_str(Value(), "50"), "50");
    EXPECT_EQ(_nonempty_str(Value(" 80 "), "50"), "80");
    EXPECT_EQ(_nonempty_str(Value(3), "50"), "3");
    EXPECT_EQ(_nonempty_str(Value(80.0), "50"), "80.0");
    EXPECT_EQ(_nonempty_str(Value("   "), "50"), "50");
    EXPECT_EQ(_nonempty_str(Value("\xc2\xa0" "7\t"), "50"), "7");  // no-break space
    EXPECT_EQ(_nonempty_str(Value("10 \xc2\xb5m"), "x"), "10 \xc2\xb5m");
}

TEST(ParseWholeNumber, AcceptsOnlySignedDecimalIntegers) {
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"7", 7},        {" 7 ", 7},   {"-3", -3},         {"+4", 4},
        {"0", 0},        {"2.5", {}},  {"1e3", {}},        {"", {}},
        {"  ", {}},      {"abc", {}},  {"12a", {}},        {"-", {}},
        {"99999999999999999999999", std::numeric_limits<long long>::max()},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_whole_number(text), expected) << text;
}

}  // namespace
}  // namespace velkaro
