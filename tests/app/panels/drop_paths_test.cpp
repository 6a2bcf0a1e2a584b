#include "velkaro/app/panels/drop_paths.h"

#include <sstream>

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

namespace velkaro {
namespace {

struct Traced {
    DropDecision decision;
    std::string lines;
};

Traced apply(std::string_view raw, int panel = 1) {
    std::ostringstream out;
    DropDecision d = apply_dropped_path(raw, panel, out);
    return {d, out.str()};
}

TEST(ApplyDroppedPath, AcceptsByLowerCaseSuffixAndTracesEveryStep) {
    const struct {
        std::string raw;
        DropDecision decision;
        std::string lines;
    } cases[] = {
        {"/tmp/Photo.JPG", "/tmp/Photo.JPG",
         "[DROP] path='/tmp/Photo.JPG' suffix=.jpg\n[DROP] accepted, loading panel 1\n"},
        {"  {/tmp/my scan.tiff}\n", "/tmp/my scan.tiff",
         "[DROP] path='/tmp/my scan.tiff' suffix=.tiff\n[DROP] accepted, loading panel 1\n"},
        // Blanks inside the braces stay: they belong to the name.
        {"{ /tmp/a.png}", " /tmp/a.png",
         "[DROP] path=' /tmp/a.png' suffix=.png\n[DROP] accepted, loading panel 1\n"},
        {"{/tmp/a.png }", std::nullopt,
         "[DROP] path='/tmp/a.png ' suffix=.png \n[DROP] rejected (unsupported suffix)\n"},
        {"/tmp/.png", std::nullopt,
         "[DROP] path='/tmp/.png' suffix=\n[DROP] rejected (unsupported suffix)\n"},
        {"/tmp/name.", std::nullopt,
         "[DROP] path='/tmp/name.' suffix=\n[DROP] rejected (unsupported suffix)\n"},
        {"/tmp/notes.txt", std::nullopt,
         "[DROP] path='/tmp/notes.txt' suffix=.txt\n[DROP] rejected (unsupported suffix)\n"},
        // The suffix comes from the file name, not from a dotted folder.
        {"/tmp/v1.png/readme", std::nullopt,
         "[DROP] path='/tmp/v1.png/readme' suffix=\n[DROP] rejected (unsupported suffix)\n"},
        {"/tmp/archive.tar.GIF", "/tmp/archive.tar.GIF",
         "[DROP] path='/tmp/archive.tar.GIF' suffix=.gif\n[DROP] accepted, loading panel 1\n"},
        {"/tmp/x.HEIC", "/tmp/x.HEIC",
         "[DROP] path='/tmp/x.HEIC' suffix=.heic\n[DROP] accepted, loading panel 1\n"},
        {"", std::nullopt, "[DROP] path=(empty)\n"},
        {"  {} ", std::nullopt, "[DROP] path=(empty)\n"},
    };
    for (const auto& c : cases) {
        const Traced t = apply(c.raw);
        EXPECT_EQ(t.decision, c.decision) << c.raw;
        EXPECT_EQ(t.lines, c.lines) << c.raw;
    }
}

TEST(ApplyDroppedPath, NamesThePanelIndexCountedFromZero) {
    EXPECT_EQ(apply("/a.bmp", 0).lines,
              "[DROP] path='/a.bmp' suffix=.bmp\n[DROP] accepted, loading panel 0\n");
    EXPECT_EQ(apply("/a.jpeg", 143).lines,
              "[DROP] path='/a.jpeg' suffix=.jpeg\n[DROP] accepted, loading panel 143\n");
}

TEST(DropPathSuffix, FollowsTheLastDotOfTheName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", ".png"}, {".png", ""},   {"a.", ""},         {"a", ""},
        {"", ""},          {"a.b.C", ".C"}, {"/x.y/z", ""},     {"/x/..", ""},
        {"..png", ".png"}, {"/d/.a.b", ".b"},
    };
    for (const auto& [path, suffix] : cases) EXPECT_EQ(drop_path_suffix(path), suffix) << path;
}

TEST(FirstDroppedPath, TakesTheFirstFileOfEitherForm) {
    using List = std::vector<std::string>;
    EXPECT_EQ(first_dropped_path(List{"/a b.png", "/c.png"}), "/a b.png");
    EXPECT_EQ(first_dropped_path(List{}), "");
    EXPECT_EQ(first_dropped_path(std::string("{a b.png} c.png")), "a b.png");
    EXPECT_EQ(first_dropped_path(std::string("c.png {a b.png}")), "c.png");
    EXPECT_EQ(first_dropped_path(std::string("  /one.tif  ")), "/one.tif");
    EXPECT_EQ(first_dropped_path(std::string("{/unclosed name.png")), "/unclosed name.png");
    EXPECT_EQ(first_dropped_path(std::string("")), "");
    EXPECT_EQ(first_dropped_path(std::string("   ")), "");
    EXPECT_EQ(split_drop_text("{a b} c {d {e} f} {}"),
              (List{"a b", "c", "d {e} f", ""}));
}

TEST(TraceQuoting, EscapesWhatCannotStandBetweenQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "'plain'"},
        {"it's", "'it\\'s'"},
        {"C:\\x", "'C:\\\\x'"},
        {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
        {std::string("nul\0bel\x07", 8), "'nul\\x00bel\\x07'"},
        {"\x1b[31m\x7f", "'\\x1b[31m\\x7f'"},
        {"Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\xac",
         "'Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\xac'"},
        {"bad\xff\xc3", "'bad\\xff\\xc3'"},   // not UTF-8: raw bytes
        {"\xc2\x85", "'\\x85'"},              // C1 control (next line)
        {"\xe2\x80\xa8", "'\\u2028'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},  // encoded surrogate is not UTF-8
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_for_trace(text), quoted) << quoted;
}

TEST(TraceLines, RawDataAndMacPaths) {
    std::ostringstream out;
    print_raw_drop_line(std::string("{a b.png} c.png"), out);
    print_raw_drop_line(std::vector<std::string>{"/a.png", "/it's.png"}, out);
    print_mac_paths_line({"/x.png", "/y\n.png", "/z.tif"}, out);
    print_mac_paths_line({}, out);
    EXPECT_EQ(out.str(),
              "[DROP] raw event.data type='str' value='{a b.png} c.png'\n"
              "[DROP] raw event.data type='list' value=['/a.png', '/it\\'s.png']\n"
              "[DROP] macOS native paths=['/x.png', '/y\\n.png', '/z.tif']\n");
}

TEST(WholeDrops, ToolkitDropLoadsTheFirstFileOnly) {
    std::ostringstream out;
    EXPECT_EQ(apply_toolkit_drop(std::vector<std::string>{"/a b.png", "/c.png"}, 2, out),
              "/a b.png");
    EXPECT_EQ(apply_toolkit_drop(std::string("{/x y.TIF} /z.png"), 0, out), "/x y.TIF");
    EXPECT_EQ(apply_toolkit_drop(std::string(), 0, out), std::nullopt);
    EXPECT_EQ(out.str(),
              "[DROP] raw event.data type='list' value=['/a b.png', '/c.png']\n"
              "[DROP] path='/a b.png' suffix=.png\n"
              "[DROP] accepted, loading panel 2\n"
              "[DROP] raw event.data type='str' value='{/x y.TIF} /z.png'\n"
              "[DROP] path='/x y.TIF' suffix=.tif\n"
              "[DROP] accepted, loading panel 0\n"
              "[DROP] raw event.data type='str' value=''\n"
              "[DROP] path=(empty)\n");
}

TEST(WholeDrops, MacPathsLoadTheFirstOfThreeAndNothingForAGonePanel) {
    std::ostringstream out;
    const std::vector<std::string> three{"/a.gif", "/b.png", "/c.png"};
    EXPECT_EQ(apply_mac_paths(three, true, 3, out), "/a.gif");
    EXPECT_EQ(apply_mac_paths(three, false, 3, out), std::nullopt);
    EXPECT_EQ(apply_mac_paths({}, true, 3, out), std::nullopt);
    EXPECT_EQ(apply_mac_paths({"/notes.txt"}, true, 3, out), std::nullopt);
    EXPECT_EQ(out.str(),
              "[DROP] macOS native paths=['/a.gif', '/b.png', '/c.png']\n"
              "[DROP] path='/a.gif' suffix=.gif\n"
              "[DROP] accepted, loading panel 3\n"
              "[DROP] macOS native paths=['/a.gif', '/b.png', '/c.png']\n"
              "[DROP] macOS native paths=['/notes.txt']\n"
              "[DROP] path='/notes.txt' suffix=.txt\n"
              "[DROP] rejected (unsupported suffix)\n");
}

TEST(DropDataFromMime, PrefersLocalFilesOverText) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.png"), QUrl("https://example.org/x.png"),
                   QUrl::fromLocalFile("/tmp/\xc3\xbc.jpg")});
    files.setText("ignored");
    EXPECT_EQ(drop_data_from_mime(files),
              (DropData{std::vector<std::string>{"/tmp/a b.png", "/tmp/\xc3\xbc.jpg"}}));

    EXPECT_TRUE(drag_carries_local_files(files));

    QMimeData text;
    text.setText("{/tmp/a b.png}");
    EXPECT_FALSE(drag_carries_local_files(text));
    EXPECT_EQ(drop_data_from_mime(text), DropData{std::string("{/tmp/a b.png}")});

    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/x.png")});
    EXPECT_EQ(drop_data_from_mime(remote), DropData{std::string()});
}

}  // namespace
}  // namespace velkaro
