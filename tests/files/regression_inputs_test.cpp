// Inputs that once made a settings parser misbehave (found by the fuzz targets), kept under
// tests/data/regressions/: layout documents, figure files and geometry strings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "velkaro/files/figure_document.h"
#include "velkaro/files/geometry.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

fs::path inputs(const char* target) { return fs::path(VELKARO_TEST_DATA_DIR) / "regressions" / target; }

TEST(RegressionInputs, LayoutDocumentsReadAndWriteBackStably) {
    if (!fs::is_directory(inputs("settings_document"))) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(inputs("settings_document"))) {
        const auto doc = load_settings_file(entry.path().string());
        if (!doc) continue;
        const std::string text = settings_document_text(read_layout_settings(*doc));
        const fs::path again = fs::temp_directory_path() / ("velkaro-regression-" + std::to_string(::getpid()) + ".json");
        std::ofstream(again, std::ios::binary) << text;
        const auto back = load_settings_file(again.string());
        fs::remove(again);
        ASSERT_TRUE(back.has_value()) << entry.path();
        EXPECT_EQ(settings_document_text(read_layout_settings(*back)), text) << entry.path();
    }
}

TEST(RegressionInputs, FigureFilesGiveShortProblemsAndWriteBackStably) {
    if (!fs::is_directory(inputs("figure_document"))) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(inputs("figure_document"))) {
        const auto read = load_figure_file(entry.path().string());
        if (!read) continue;
        for (const std::string& problem : read->problems) EXPECT_LE(problem.size(), 400u) << entry.path();
        const std::string text = figure_document_text(read->doc, "/figures/f.velkaro");
        const auto back = read_figure_document(Value::parse(text), "/figures");
        EXPECT_TRUE(back.problems.empty()) << entry.path();
        EXPECT_EQ(figure_document_text(back.doc, "/figures/f.velkaro"), text) << entry.path();
    }
}

TEST(RegressionInputs, GeometryStringsFormatBackToThemselves) {
    if (!fs::is_directory(inputs("geometry"))) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(inputs("geometry"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        (void)is_valid_geometry(Value(text));
        if (const auto g = parse_geometry(text)) {
            const auto back = parse_geometry(format_geometry(*g));
            ASSERT_TRUE(back.has_value()) << entry.path();
            EXPECT_EQ(format_geometry(*back), format_geometry(*g)) << entry.path();
        }
    }
}

}  // namespace
}  // namespace velkaro
