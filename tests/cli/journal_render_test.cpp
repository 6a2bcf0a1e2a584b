// velkaro-render --journal: a journal's column sets the width and the DPI, the list names every
// preset, a user's table adds to it, and an unknown name is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"

namespace velkaro {
namespace {

using testing::Result;

using Row = std::pair<std::string, std::string>;

// The list's lines as (name, width) in order; the width is what follows the blanks after the name.
std::vector<std::pair<std::string, std::string>> listed(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.find(' ');
        const std::size_t width = line.find_first_not_of(' ', blank);
        rows.emplace_back(line.substr(0, blank), width == std::string::npos ? "" : line.substr(width));
    }
    return rows;
}

bool lists(const std::string& out, const std::string& name, const std::string& width) {
    const auto rows = listed(out);
    return std::find(rows.begin(), rows.end(), std::pair{name, width}) != rows.end();
}

class JournalRender : public testing::RenderProcessTest {
protected:
    void SetUp() override {
        RenderProcessTest::SetUp();
        testing::write_tiff_file(path("a.tif"), testing::imagej_tiff(1200, 800, 0.325));
        // A settings folder of the test's own.
        std::filesystem::create_directories(dir_ / "home" / ".velkaro");
        env_ = {{"HOME", (dir_ / "home").string()}};
    }
    void user_table(const std::string& text) const {
        std::ofstream(dir_ / "home" / ".velkaro" / "journals.json") << text;
    }
};

TEST_F(JournalRender, NatureTwoColumnsIs183MmAt300Dpi) {
    const Result r = run({"--cols", "1", "--rows", "1", "--journal", "nature-2col", "-o", path("f.png"), path("a.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = testing::read_bytes(path("f.png"));
    const RgbImage img = testing::decode_png_strict(bytes);
    EXPECT_EQ(img.width(), 2161);
    EXPECT_EQ(testing::png_dpi(bytes), 300);

    // The DPI and width of a later option count; a width of its own is no longer the journal's.
    ASSERT_EQ(run({"--journal", "nature-1col", "--dpi", "600", "--save-layout", path("a.json")}).status, 0);
    const std::string kept = testing::slurp(path("a.json"));
    EXPECT_NE(kept.find("\"export_dpi\": 600,"), std::string::npos);
    EXPECT_NE(kept.find("\"figure_width_mm\": 89.0,"), std::string::npos);
    EXPECT_NE(kept.find("\"journal\": \"nature-1col\""), std::string::npos);
    ASSERT_EQ(run({"--journal", "nature-1col", "--width", "100mm", "--save-layout", path("b.json")}).status, 0);
    const std::string replaced = testing::slurp(path("b.json"));
    EXPECT_NE(replaced.find("\"figure_width_mm\": 100.0,"), std::string::npos);
    EXPECT_EQ(replaced.find("journal"), std::string::npos);
}

TEST_F(JournalRender, ListNamesEveryPresetWithItsWidth) {
    const Result r = run({"--journal", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = listed(r.out);
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(rows.front(), Row("nature-1col", "89 mm"));
    for (const auto& [name, width] : rows) EXPECT_TRUE(width.ends_with(" mm") && width.find(' ') + 3 == width.size()) << name;
    EXPECT_TRUE(lists(r.out, "nature-2col", "183 mm"));
    EXPECT_TRUE(lists(r.out, "plos-2col", "190.5 mm"));
}

TEST_F(JournalRender, UsersTableAddsAndBadEntriesAreSaid) {
    user_table(R"({"journals": [
        {"name": "lab-poster", "journal": "Lab", "column": "poster", "width_mm": 400, "photo_dpi": 150},
        {"name": "nature-2col", "journal": "Nature", "column": "2 columns", "width_mm": 180},
        {"name": "broken", "journal": "Lab", "column": "1 column", "width_mm": 7}]})");
    const Result list = run({"--journal", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(lists(list.out, "nature-2col", "180 mm")) << list.out;
    EXPECT_EQ(listed(list.out).back(), Row("lab-poster", "400 mm"));
    EXPECT_EQ(list.out.find("broken"), std::string::npos);
    EXPECT_NE(list.err.find("velkaro-render: warning: "), std::string::npos);
    EXPECT_NE(list.err.find("entry 3 (\u201cbroken\u201d) has \u201cwidth_mm\u201d 7, not 20 to 500 mm; it was left out."),
              std::string::npos)
        << list.err;

    ASSERT_EQ(run({"--journal", "lab-poster", "--save-layout", path("p.json")}).status, 0);
    const std::string doc = testing::slurp(path("p.json"));
    EXPECT_NE(doc.find("\"export_dpi\": 150,"), std::string::npos);
    EXPECT_NE(doc.find("\"figure_width_mm\": 400.0,"), std::string::npos);

    // A table that does not read leaves the installed one.
    user_table("{ not json");
    const Result installed = run({"--journal", "list"});
    ASSERT_EQ(installed.status, 0);
    EXPECT_TRUE(lists(installed.out, "nature-2col", "183 mm"));
    EXPECT_NE(installed.err.find("no journal was read from it"), std::string::npos) << installed.err;
}

TEST_F(JournalRender, UnknownNameIsAUsageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--journal", "nature-3col", "-o", path("f.png"), path("a.tif")},
          std::vector<std::string>{"--journal", "", "-o", path("f.png"), path("a.tif")}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("velkaro-render: --journal ")) << r.err;
        EXPECT_NE(r.err.find("--journal list names them"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("f.png")));
    }
}

}  // namespace
}  // namespace velkaro
