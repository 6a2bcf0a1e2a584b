#include "velkaro/cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro {
namespace {

// A small table of each kind of flag; every call is written down in order.
struct Recorded {
    std::vector<std::string> calls;
    std::vector<std::string> positionals;
};

Recorded parsed(const std::vector<std::string>& args) {
    Recorded r;
    OptionTable t("intro\n", "end\n");
    const auto s = t.section("S:\n");
    t.value(s, "-o,--output", "", [&r](const std::string& v) { r.calls.push_back("output=" + v); });
    t.value(s, "--label", "", [&r](const std::string& v) { r.calls.push_back("label=" + v); });
    t.value(s, "--count", "", [&r](const std::string& v) {
        if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("--count needs a number, not " + v);
        }
        r.calls.push_back("count=" + v);
    });
    t.flag(s, "--on", "", [&r] { r.calls.push_back("on"); });
    t.flag(s, "-h,--help", "", [&r] { r.calls.push_back("help"); });
    r.positionals = t.parse(args);
    return r;
}

TEST(OptionTable, FlagsAreCalledInOrderAndValuesArriveAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> calls;
        std::vector<std::string> positionals;
    };
    const std::vector<Case> cases = {
        // Repeated flags are called every time, in command-line order, between positionals.
        {{"a", "--label", "x", "b", "--on", "--label=y", "--on", "-o", "out"},
         {"label=x", "on", "label=y", "on", "output=out"},
         {"a", "b"}},
        // An empty value, after '=' or as its own argument.
        {{"--label=", "--on", "--label", ""}, {"label=", "on", "label="}, {}},
        // A value is the next argument whatever it looks like.
        {{"--label", "--on", "--label", "-x", "--label", "--", "--label", "[a,b]", "-o", "-"},
         {"label=--on", "label=-x", "label=--", "label=[a,b]", "output=-"},
         {}},
        {{"--label=a=b", "--output=-5"}, {"label=a=b", "output=-5"}, {}},
        // "-" and empty arguments are positionals; after "--" everything is, "--" too.
        {{"-", "", "--", "--on", "-o", "--label=", "-5", "--", "-x"}, {}, {"-", "", "--on", "-o", "--label=", "-5", "--", "-x"}},
    };
    for (const Case& c : cases) {
        const Recorded r = parsed(c.args);
        EXPECT_EQ(r.calls, c.calls) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.positionals, c.positionals) << ::testing::PrintToString(c.args);
    }
}

TEST(OptionTable, MistakesAreUsageErrorsNamingTheFirstOne) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--nope"}, "unknown option --nope"},
        {{"a", "--nope=1"}, "unknown option --nope"},
        {{"-x"}, "unknown option -x"},
        {{"-5"}, "unknown option -5"},
        {{"---on"}, "unknown option ---on"},
        {{"--On"}, "unknown option --On"},
        {{"--lab", "x"}, "unknown option --lab"},
        // Short names stand alone.
        {{"-oout"}, "unknown option -oout"},
        {{"-o=out"}, "unknown option -o=out"},
        {{"-ho"}, "unknown option -ho"},
        {{"--on=1"}, "option --on takes no value"},
        {{"--on="}, "option --on takes no value"},
        {{"--help=x"}, "option --help takes no value"},
        {{"--label"}, "option --label needs a value"},
        {{"a", "-o"}, "option -o needs a value"},
        {{"--count", "x"}, "--count needs a number, not x"},
        // The first mistake on the line is the one named.
        {{"--nope", "--label"}, "unknown option --nope"},
        {{"--nope", "--count", "x"}, "unknown option --nope"},
        {{"--count", "x", "--nope"}, "--count needs a number, not x"},
        {{"--on=1", "-x"}, "option --on takes no value"},
    };
    for (const Case& c : cases) {
        try {
            parsed(c.args);
            ADD_FAILURE() << "no error for " << ::testing::PrintToString(c.args);
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << ::testing::PrintToString(c.args);
        }
    }
}

TEST(OptionTable, HelpIsTheSectionsWithTheirFlagsLinesInOrder) {
    OptionTable t("Usage: p [options]\n", "Exit status: 0.\n");
    const auto first = t.section("First:\n", "  A closing line.\n");
    const auto second = t.section("");
    t.flag(second, "--z", "  --z   last section\n", [] {});
    t.value(first, "--b", "  --b B two\n      lines\n", [](const std::string&) {});
    t.value(first, "--c", "", [](const std::string&) {});  // documented with --b
    t.flag(first, "--a", "  --a   declared after --b\n", [] {});
    EXPECT_EQ(t.help(),
              "Usage: p [options]\n"
              "\n"
              "First:\n"
              "  --b B two\n"
              "      lines\n"
              "  --a   declared after --b\n"
              "  A closing line.\n"
              "\n"
              "  --z   last section\n"
              "\n"
              "Exit status: 0.\n");
}

}  // namespace
}  // namespace velkaro
