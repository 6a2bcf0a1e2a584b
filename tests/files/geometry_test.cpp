#include "velkaro/files/geometry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "files/temp_dir.h"

namespace velkaro {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

TEST(GeometryValidity, NeedsDigitsXDigitsAtTheStart) {
    const std::tuple<Value, bool, std::string> cases[] = {
        // value, valid, position tail
        {Value("1200x800+40+60"), true, "+40+60"},
        {Value("1200x800-0+25"), true, "-0+25"},
        {Value("1200x800"), true, ""},
        {Value("1200X800+40+60"), true, "+40+60"},
        {Value("  1200x800+40+60 \n"), true, "+40+60"},
        {Value("1200x800junk"), true, "junk"},
        {Value("1200x800 +40+60"), true, " +40+60"},
        {Value("1x1"), true, ""},
        {Value("abc"), false, ""},
        {Value("large"), false, ""},
        {Value(""), false, ""},
        {Value("x800"), false, ""},
        {Value("1200x"), false, ""},
        {Value("1200 x 800"), false, ""},
        {Value("+40+60"), false, ""},
        {Value("-1200x800"), false, ""},
        {Value("\xd9\xa1x\xd9\xa1"), false, ""},  // digits of another script do not count
        {Value(1200), false, ""},
        {Value(), false, ""},
        {Value::array({"1200x800"}), false, ""},
    };
    for (const auto& [v, valid, tail] : cases) {
        EXPECT_EQ(is_valid_geometry(v), valid) << v.dump();
        EXPECT_EQ(_geometry_position_tail(v), tail) << v.dump();
    }
}

TEST(ParseGeometry, AcceptsTheExactFormOnly) {
    using P = GeometryPosition;
    const std::pair<const char*, std::optional<Geometry>> cases[] = {
        {"900x650", Geometry{900, 650, std::nullopt}},
        {"1200x800+40+60", Geometry{1200, 800, P{false, 40, false, 60}}},
        {"1200X800+40+60", Geometry{1200, 800, P{false, 40, false, 60}}},
        {"1200x800-0+25", Geometry{1200, 800, P{true, 0, false, 25}}},
        {"1200x800+-5-10", Geometry{1200, 800, P{false, -5, true, 10}}},
        {"1200x800--5+-7", Geometry{1200, 800, P{true, -5, false, -7}}},
        {" 1200x800+40+60\t", Geometry{1200, 800, P{false, 40, false, 60}}},
        {"0x0", Geometry{0, 0, std::nullopt}},
        {"1200x800junk", std::nullopt},
        {"1200x800+40", std::nullopt},
        {"1200x800+40+", std::nullopt},
        {"1200x800+40+60+1", std::nullopt},
        {"1200x800+40+60x", std::nullopt},
        {"1200x800++40+60", std::nullopt},
        {"1200x800+---4+60", std::nullopt},
        {"1200x800 +40+60", std::nullopt},
        {"1200 x800", std::nullopt},
        {"+40+60", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"99999999999x800", std::nullopt},
        {"1200x800+99999999999+0", std::nullopt},
        {"2147483647x1", Geometry{2147483647, 1, std::nullopt}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_geometry(text), expected) << text;
}

TEST(FormatGeometry, WritesWhatTheParserReadsBack) {
    const std::pair<Geometry, std::string> cases[] = {
        {Geometry{900, 650, std::nullopt}, "900x650"},
        {Geometry{1200, 800, GeometryPosition{false, 40, false, 60}}, "1200x800+40+60"},
        {Geometry{1200, 800, GeometryPosition{true, 0, false, 25}}, "1200x800-0+25"},
        {Geometry{640, 480, GeometryPosition{false, -5, true, -7}}, "640x480+-5--7"},
    };
    for (const auto& [g, text] : cases) {
        EXPECT_EQ(format_geometry(g), text);
        EXPECT_EQ(parse_geometry(text), g) << text;
    }
    EXPECT_EQ(geometry_with_size(644, 854, Value("900x650+40+60")), "644x854+40+60");
    EXPECT_EQ(geometry_with_size(600, 616, Value("900x650")), "600x616");
    EXPECT_EQ(geometry_with_size(600, 616, Value()), "600x616");
}

TEST(GeometryWithin, BringsAWindowOntoTheScreenAndLeavesOneThatFits) {
    // A 1366 x 768 area below a 24 px panel, and a frame of 4 x 30 around the client area.
    const ScreenArea area{0, 24, 1366, 744};
    struct Case {
        const char* geom;
        const char* expected;
    };
    const Case cases[] = {
        {"900x650+40+60", "900x650+40+60"},        // fits: unchanged
        {"900x650", "900x650"},                    // no position: none given
        {"1600x1200+40+60", "1362x714+0+24"},      // larger than the screen: the whole screen
        {"1600x1200", "1362x714"},
        {"700x500+3000+2000", "700x500+662+238"},  // on a screen that is gone: the nearest corner
        {"700x500+-300+-5", "700x500+0+24"},       // partly off the top left
        {"700x500-10-20", "700x500-10-20"},        // from the far edges, on the screen
        {"700x500-900-900", "700x500-662-214"},    // from the far edges, off the screen
        {"700x500--50+30", "700x500-0+30"},
    };
    for (const Case& c : cases) {
        const auto g = parse_geometry(c.geom);
        ASSERT_TRUE(g.has_value()) << c.geom;
        EXPECT_EQ(format_geometry(geometry_within(*g, area, 4, 30)), c.expected) << c.geom;
    }
}

TEST(SavedGeometry, TheFileWinsThenAValidDocumentString) {
    const std::tuple<std::optional<std::string>, Value, std::optional<std::string>> cases[] = {
        {"1200x800+40+60", Value("1000x700+10+10"), "1200x800+40+60"},
        {std::nullopt, Value(" 1000x700+10+10 "), "1000x700+10+10"},
        {std::nullopt, Value("1000x700junk"), "1000x700junk"},
        {std::nullopt, Value("large"), std::nullopt},
        {std::nullopt, Value(1000), std::nullopt},
        {std::nullopt, Value(), std::nullopt},
    };
    for (const auto& [file, doc, expected] : cases)
        EXPECT_EQ(saved_geometry(file, doc), expected) << doc.dump();
}

class GeometryFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("window_geometry.txt");
};

TEST_F(GeometryFile, ReadsTheFirstNonBlankLineWhenValid) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"1200x800+40+60\n", "1200x800+40+60"},
        {"\n\n  1200x800+40+60  \nmore text\n", "1200x800+40+60"},
        {"1200x800+40+60\r\n", "1200x800+40+60"},
        {"\r\n\r\n1000x700+10+10\r\nnext\r\n", "1000x700+10+10"},
        {"1200x800\rnext", "1200x800"},
        {"1200X800+40+60", "1200X800+40+60"},
        {"1200x800junk\n", "1200x800junk"},  // valid; the window decides whether it applies
        {"abc\n", std::nullopt},
        {"abc\n1200x800\n", std::nullopt},  // only the first non-blank line counts
        {"", std::nullopt},
        {"  \n\t\n", std::nullopt},
        {"\xef\xbb\xbf"
         "1200x800",
         std::nullopt},                            // a byte-order mark is not a digit
        {"1200x800+40+60\n\xff\n", std::nullopt},  // not UTF-8 anywhere: ignored whole
    };
    for (const auto& [content, expected] : cases) {
        write_bytes(path, content);
        EXPECT_EQ(_read_window_geometry_file(path), expected) << ::testing::PrintToString(content);
    }
}

TEST_F(GeometryFile, ReadsNothingFromWhatIsNotAFile) {
    EXPECT_EQ(_read_window_geometry_file(path), std::nullopt);  // missing
    std::filesystem::create_directory(path);
    EXPECT_EQ(_read_window_geometry_file(path), std::nullopt);  // a directory
    EXPECT_EQ(_read_window_geometry_file(dir.file("missing/dir/file.txt")), std::nullopt);
    // A named pipe with no writer must not hang the start-up.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(_read_window_geometry_file(fifo), std::nullopt);
}

TEST_F(GeometryFile, WritesOneTrimmedLineAndCreatesTheDirectory) {
    const std::string nested = dir.file("a/b/.velkaro/window_geometry.txt");
    _write_window_geometry_file(nested, "  1200x800+40+60 \n");
    EXPECT_EQ(read_bytes(nested), "1200x800+40+60" + std::string(kLineEnd));
    EXPECT_EQ(_read_window_geometry_file(nested), "1200x800+40+60");

    _write_window_geometry_file(nested, "900x650");
    EXPECT_EQ(read_bytes(nested), "900x650" + std::string(kLineEnd));
    // Nothing but the file itself is left in the directory (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("a/b/.velkaro")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(GeometryFile, WriteFailuresAreSwallowed) {
    // Root ignores permission bits, so make the parent a regular file instead.
    write_bytes(dir.file("blocker"), "x");
    EXPECT_NO_THROW(
        _write_window_geometry_file(dir.file("blocker/window_geometry.txt"), "900x650"));
    EXPECT_NO_THROW(_write_window_geometry_file(dir.file("blocker/deeper/g.txt"), "900x650"));
    // A directory in the way of the file itself.
    std::filesystem::create_directories(dir.file("taken/sub"));
    EXPECT_NO_THROW(_write_window_geometry_file(dir.file("taken"), "900x650"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken/sub")));
    EXPECT_EQ(read_bytes(dir.file("blocker")), "x");
}

TEST(SettingsPaths, LiveInTheHiddenFolderOfHome) {
    const char* old = std::getenv("HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(config_dir(), "/home/someone/.velkaro");
    EXPECT_EQ(last_layout_file(), "/home/someone/.velkaro/last_layout.json");
    EXPECT_EQ(window_geometry_file(), "/home/someone/.velkaro/window_geometry.txt");
    if (old != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
}  // namespace velkaro
