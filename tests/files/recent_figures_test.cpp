// The recent figures list: its order and limit, what a file may hold, and the file itself.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/temp_dir.h"
#include "velkaro/files/recent_figures.h"

namespace velkaro {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

RecentFigures list_of(std::vector<std::string> paths) { return RecentFigures{std::move(paths)}; }

TEST(RecentFigures, NewestFirstWithoutRepeatsAndAtMostTen) {
    RecentFigures l;
    l = with_recent(l, "/a.velkaro");
    l = with_recent(l, "/b.velkaro");
    l = with_recent(l, "/a.velkaro");
    EXPECT_EQ(l, list_of({"/a.velkaro", "/b.velkaro"}));

    for (int i = 0; i < 12; ++i) l = with_recent(l, "/f" + std::to_string(i) + ".velkaro");
    ASSERT_EQ(l.paths.size(), kRecentFiguresLimit);
    EXPECT_EQ(l.paths.front(), "/f11.velkaro");
    EXPECT_EQ(l.paths.back(), "/f2.velkaro");

    // A path the file could not hold exactly, or one that depends on the folder it was opened
    // from, is not remembered.
    for (const std::string bad : {"", "relative.velkaro", "/bad\xff.velkaro"}) {
        EXPECT_EQ(with_recent(l, bad), l) << bad;
    }
    EXPECT_EQ(without_recent(list_of({"/a", "/b"}), "/a"), list_of({"/b"}));
}

TEST(RecentFigures, MissingFilesAreSeparatedInOrder) {
    const auto pruned =
        without_missing(list_of({"/here1", "/gone1", "/here2", "/gone2"}),
                        [](const std::string& p) { return p.starts_with("/here"); });
    EXPECT_EQ(pruned.kept, list_of({"/here1", "/here2"}));
    EXPECT_EQ(pruned.missing, (std::vector<std::string>{"/gone1", "/gone2"}));
}

TEST(RecentFigures, ReadingKeepsOnlyUsableEntries) {
    struct Case {
        const char* json;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({})", {}},
        {R"({"recent_figures": "/a.velkaro"})", {}},
        {R"({"recent_figures": {"0": "/a"}})", {}},
        {R"({"recent_figures": ["/a", 3, null, "rel", "", "/b", "/a"]})", {"/a", "/b"}},
        {R"({"recent_figures": ["/1","/2","/3","/4","/5","/6","/7","/8","/9","/10","/11"]})",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}},
        {R"({"other": 1, "recent_figures": ["/\u00b5m.velkaro"]})", {"/\xc2\xb5m.velkaro"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_recent_figures(Value::parse(c.json)), list_of(c.expected)) << c.json;
    }
    EXPECT_EQ(read_recent_figures(Value::array()), RecentFigures{});
}

TEST(RecentFigures, FileRoundTripAndExactText) {
    TempDir dir;
    const std::string file = dir.file("sub/recent_figures.json");
    const RecentFigures l = list_of({"/home/x/fig \"1\".velkaro", "/home/x/\xc2\xb5m.velkaro"});
    save_recent_figures_file(file, l);
    EXPECT_EQ(read_bytes(file),
              "{\n  \"recent_figures\": [\n    \"/home/x/fig \\\"1\\\".velkaro\",\n"
              "    \"/home/x/\\u00b5m.velkaro\"\n  ]\n}");
    EXPECT_EQ(load_recent_figures_file(file), l);

    save_recent_figures_file(file, RecentFigures{});
    EXPECT_EQ(read_bytes(file), "{\n  \"recent_figures\": []\n}");

    // Whatever is wrong with the file, the list is empty and nothing throws.
    EXPECT_EQ(load_recent_figures_file(dir.file("missing.json")), RecentFigures{});
    write_bytes(file, "[\"/a\"]");
    EXPECT_EQ(load_recent_figures_file(file), RecentFigures{});
    write_bytes(file, "{\"recent_figures\": [\"/a\"");
    EXPECT_EQ(load_recent_figures_file(file), RecentFigures{});
    EXPECT_EQ(load_recent_figures_file(dir.path().string()), RecentFigures{});
}

}  // namespace
}  // namespace velkaro
