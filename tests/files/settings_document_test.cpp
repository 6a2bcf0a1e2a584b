#include "velkaro/files/settings_document.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "files/temp_dir.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/files/geometry.h"

namespace velkaro {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

std::string with_line_ends(std::string_view text) {
    return testing_support::with_line_ends(text, kLineEnd);
}

TEST(SettingsDocumentText, DefaultsAreWrittenExactlyInPlainAscii) {
    LayoutFieldValues fields;
    fields.window_geometry = "900x650+10+20";
    const std::string text = settings_document_text(layout_settings_from_fields(fields));
    EXPECT_EQ(text, with_line_ends(R"({
  "window_geometry": "900x650+10+20",
  "cols": 2,
  "rows": 2,
  "boundary_color": "#000000",
  "boundary_width": "2",
  "background_color": "#ffffff",
  "labels_visible": true,
  "label_color": "#000000",
  "label_corner": "Top-left",
  "scale_bar_enabled": false,
  "scale_bar_panel": "A",
  "scale_bar_length": "50",
  "scale_bar_height": "12",
  "scale_bar_label": "10 \u00b5m",
  "scale_bar_corner": "Bottom-right",
  "export_format": "PNG",
  "export_dpi": 300
})"));
    for (unsigned char c : text) EXPECT_LT(c, 128);
}

TEST(SettingsDocumentText, WritesEveryKeyWithItsOwnType) {
    LayoutSettings s;
    s.window_geometry = 1200;  // not a text: written as an empty text
    s.cols = 12;
    s.labels_visible = false;
    s.scale_bar_enabled = true;
    const Value v = Value::parse(settings_document_text(s));
    ASSERT_EQ(v.size(), SETTINGS_KEYS.size());
    EXPECT_EQ(v["window_geometry"], "");
    EXPECT_EQ(v["cols"], 12);
    EXPECT_EQ(v["labels_visible"], false);
    EXPECT_EQ(v["scale_bar_enabled"], true);
}

TEST(JsonAsciiString, EscapesEverythingOutsidePrintableAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text ~/", R"("plain text ~/")"},
        {"say \"hi\" \\ back", R"("say \"hi\" \\ back")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"10 \xc2\xb5m", R"("10 \u00b5m")"},
        {"\xe2\x80\xa8", R"("\u2028")"},
        {"\xef\xbf\xbf", R"("\uffff")"},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // emoji: a surrogate pair
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF
        {"bad\xff"
         "byte",
         R"("bad\ufffdbyte")"},                       // not UTF-8: replacement char
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate: three bad bytes
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(json_ascii_string(in), out) << out;
}

struct ReadCase {
    const char* key;
    Value found;
    Value expected;
};

TEST(ReadLayoutSettings, CoercesEveryKeyByItsRule) {
    const ReadCase cases[] = {
        {"cols", Value("3 columns"), Value(3)},
        {"cols", Value("20"), Value(12)},
        {"cols", Value(true), Value(2)},
        {"cols", Value(3.9), Value(3)},
        {"cols", Value::array({4}), Value(4)},
        {"rows", Value(0), Value(1)},
        {"rows", Value(nullptr), Value(2)},
        {"labels_visible", Value(" Off "), Value(false)},
        {"labels_visible", Value("OFF"), Value(false)},
        {"labels_visible", Value("maybe"), Value(true)},
        {"labels_visible", Value(""), Value(false)},
        {"labels_visible", Value(0.0), Value(false)},
        {"labels_visible", Value(2), Value(true)},
        {"scale_bar_enabled", Value("yes"), Value(true)},
        {"scale_bar_enabled", Value("maybe"), Value(false)},
        {"scale_bar_corner", Value("bottom-left"), Value("Bottom-right")},
        {"label_corner", Value(" Top-right "), Value("Top-right")},
        {"label_corner", Value(1), Value("Top-left")},
        {"boundary_color", Value("red"), Value("#000000")},
        {"boundary_color", Value("#abc"), Value("#abc")},
        {"boundary_color", Value(" #00FF00 "), Value("#00FF00")},
        {"boundary_color", Value("#12"), Value("#000000")},
        {"boundary_color", Value("#\xc2\xb5\xc2\xb5"), Value("#000000")},  // three characters
        {"background_color", Value("#xyz!"), Value("#xyz!")},
        {"background_color", Value(0xffffff), Value("#ffffff")},
        {"label_color", Value::array({"#ff0000"}), Value("#000000")},
        {"export_format", Value("jpg"), Value("JPEG")},
        {"export_format", Value(" tif "), Value("TIFF")},
        {"export_format", Value("Tiff"), Value("TIFF")},
        {"export_format", Value("gif"), Value("PNG")},
        {"export_format", Value(3), Value("PNG")},
        {"export_format", Value("pdf"), Value("PDF")},
        {"export_format", Value(" SVG "), Value("SVG")},
        {"export_format", Value("eps"), Value("PNG")},
        {"scale_bar_panel", Value("Z"), Value("Z")},  // the grid check is the app's
        {"scale_bar_panel", Value("  "), Value("A")},
        {"scale_bar_length", Value(80), Value("80")},
        {"scale_bar_length", Value(80.5), Value("80.5")},
        {"scale_bar_length", Value(80.0), Value("80.0")},
        {"scale_bar_height", Value(false), Value("False")},
        {"scale_bar_label", Value(""), Value("10 \xc2\xb5m")},
        {"scale_bar_label", Value(" 1 mm "), Value("1 mm")},
        {"boundary_width", Value::array({1, 2}), Value("[1,2]")},
        {"boundary_width", Value::object({{"a", 1}}), Value(R"({"a":1})")},
        {"window_geometry", Value(1000), Value("")},  // kept as found, written as text
        {"export_dpi", Value(600), Value(600)},
        {"export_dpi", Value(" 1200 "), Value(1200)},
        {"export_dpi", Value(1), Value(1)},
        {"export_dpi", Value(10000), Value(10000)},
        {"export_dpi", Value(0), Value(300)},
        {"export_dpi", Value(10001), Value(300)},
        {"export_dpi", Value(-72), Value(300)},
        {"export_dpi", Value(299.5), Value(300)},
        {"export_dpi", Value("72 dpi"), Value(300)},
        {"export_dpi", Value(true), Value(300)},
        {"export_dpi", Value(nullptr), Value(300)},
    };
    for (const auto& c : cases) {
        const Value doc = Value::object({{c.key, c.found}});
        const Value read = layout_settings_to_value(read_layout_settings(doc));
        EXPECT_EQ(read[c.key], c.expected) << c.key << " = " << c.found.dump();
    }
}

// A document written before the DPI existed: every other key as written, the DPI 300.
TEST(ReadLayoutSettings, DocumentWithoutDpiReadsAs300) {
    const Value old = Value::parse(R"({
  "window_geometry": "900x700+5+5",
  "cols": 3,
  "rows": 1,
  "boundary_color": "#112233",
  "boundary_width": "4",
  "background_color": "#000000",
  "labels_visible": false,
  "label_color": "#ffffff",
  "label_corner": "Bottom-left",
  "scale_bar_enabled": true,
  "scale_bar_panel": "B",
  "scale_bar_length": "80",
  "scale_bar_height": "6",
  "scale_bar_label": "5 \u00b5m",
  "scale_bar_corner": "Top-right",
  "export_format": "TIFF"
})");
    const LayoutSettings s = read_layout_settings(old);
    EXPECT_EQ(s.export_dpi, 300);
    EXPECT_EQ(s.cols, 3);
    EXPECT_EQ(s.export_format, "TIFF");
    EXPECT_EQ(s.scale_bar_label, "5 \xc2\xb5m");
    // Written back, the old keys keep their order and the DPI comes last.
    const std::string text = settings_document_text(s);
    EXPECT_LT(text.find("\"export_format\": \"TIFF\""), text.find("\"export_dpi\": 300"));
    const std::string tail = std::string("  \"export_dpi\": 300") + std::string(kLineEnd) + "}";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ReadLayoutSettings, EmptyOrForeignValuesGiveTheInitialState) {
    EXPECT_EQ(read_layout_settings(Value::object()), LayoutSettings{});
    EXPECT_EQ(read_layout_settings(Value::array({1, 2})), LayoutSettings{});
    EXPECT_EQ(read_layout_settings(Value()), LayoutSettings{});
    const LayoutSettings extra = read_layout_settings(Value::object({{"unknown", 5}, {"cols", 4}}));
    EXPECT_EQ(extra.cols, 4);
    EXPECT_EQ(extra.rows, 2);
    // The window geometry is kept whatever its type, so the app can tell a valid string.
    EXPECT_EQ(read_layout_settings(Value::object({{"window_geometry", 5}})).window_geometry,
              Value(5));
    EXPECT_TRUE(read_layout_settings(Value::object()).window_geometry.is_null());
}

TEST(LayoutSettingsFromFields, AppliesTheWritingRules) {
    LayoutFieldValues f;
    f.window_geometry = "1000x700+10+10";
    f.cols = " 20 ";
    f.rows = 3;
    f.boundary_color = "#abc";
    f.boundary_width = "  ";
    f.background_color = " #ff0000 ";
    f.labels_visible = false;
    f.label_corner = "bottom-left";
    f.scale_bar_enabled = true;
    f.scale_bar_panel = " B ";
    f.scale_bar_length = " 80 ";
    f.scale_bar_height = "";
    f.scale_bar_label = "   ";
    f.scale_bar_corner = " Top-right ";
    f.export_format = "tif";
    const LayoutSettings s = layout_settings_from_fields(f);
    EXPECT_EQ(s.window_geometry, Value("1000x700+10+10"));
    EXPECT_EQ(s.cols, 12);
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.boundary_color, "#abc");
    EXPECT_EQ(s.boundary_width, "2");
    EXPECT_EQ(s.background_color, "#ff0000");
    EXPECT_FALSE(s.labels_visible);
    EXPECT_EQ(s.label_corner, "Top-left");
    EXPECT_TRUE(s.scale_bar_enabled);
    EXPECT_EQ(s.scale_bar_panel, "B");
    EXPECT_EQ(s.scale_bar_length, "80");
    EXPECT_EQ(s.scale_bar_height, "12");
    EXPECT_EQ(s.scale_bar_label, "10 \xc2\xb5m");
    EXPECT_EQ(s.scale_bar_corner, "Top-right");
    EXPECT_EQ(s.export_format, "TIFF");
}

class SettingsFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("layout.json");
};

TEST_F(SettingsFile, RefusesWhatIsNotAUtf8JsonObject) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty file"},
        {"  \n", "blank file"},
        {"\xef\xbb\xbf{}", "byte-order mark"},
        {"{\"scale_bar_label\": \"10 \xb5m\"}", "Latin-1, not UTF-8"},
        {"[1, 2]", "array"},
        {"\"text\"", "string"},
        {"42", "number"},
        {"true", "truth value"},
        {"null", "null"},
        {"{\"cols\": 3", "truncated"},
        {"{\"cols\": 3} {}", "two values"},
        {"{\"cols\": NaN}", "not JSON"},
        {"{'cols': 3}", "single quotes"},
        {"{\"a\": " + deep + "}", "deep nesting"},
        {deep, "deep nesting at the top"},
    };
    for (const auto& [content, what] : cases) {
        write_bytes(path, content);
        std::string reason;
        EXPECT_EQ(load_settings_file(path, &reason), std::nullopt) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }
}

TEST_F(SettingsFile, RefusesWhatIsNotARegularFileOrTooLarge) {
    EXPECT_EQ(load_settings_file(dir.file("missing.json")), std::nullopt);
    std::filesystem::create_directory(dir.file("folder.json"));
    EXPECT_EQ(load_settings_file(dir.file("folder.json")), std::nullopt);

    std::string big = "{\"boundary_width\": \"" + std::string(kMaxSettingsFileBytes, '2') + "\"}";
    write_bytes(path, big);
    std::string reason;
    EXPECT_EQ(load_settings_file(path, &reason), std::nullopt);
    EXPECT_EQ(reason, "file too large");
}

TEST_F(SettingsFile, AcceptsObjectsWithinTheLimits) {
    // Brackets inside texts do not count as nesting; 500 real levels are fine.
    const std::string nested = std::string(500, '[') + std::string(500, ']');
    write_bytes(path, "{\"scale_bar_label\": \"" + std::string(10000, '[') +
                          "\", \"x\": " + nested + ", \"cols\": 3, \"cols\": 5}");
    const auto v = load_settings_file(path);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(read_layout_settings(*v).cols, 5);  // the last of duplicate keys wins
    EXPECT_EQ(read_layout_settings(*v).scale_bar_label, std::string(10000, '['));

    write_bytes(path, "{}");
    ASSERT_TRUE(load_settings_file(path).has_value());
    EXPECT_EQ(read_layout_settings(*load_settings_file(path)), LayoutSettings{});
}

TEST_F(SettingsFile, OddValuesSurviveARoundTrip) {
    LayoutSettings s;
    s.window_geometry = "1200x800-0+25";
    s.cols = 12;
    s.rows = 1;
    s.boundary_color = "#12345678";
    s.boundary_width = "3\\4";
    s.background_color = "#\"q\"";
    s.labels_visible = false;
    s.label_color = "#ABCDEF";
    s.label_corner = "Bottom-left";
    s.scale_bar_enabled = true;
    s.scale_bar_panel = "EN";
    s.scale_bar_length = "80.5";
    s.scale_bar_height =
        "1\t2\x01"
        "3\x7f";
    s.scale_bar_label =
        "5 \xc2\xb5m \xf0\x9f\x94\xac \"quoted\" back\\slash\nline \xe2\x80\xa8 end";
    s.scale_bar_corner = "Top-right";
    s.export_format = "JPEG";

    const std::string file = dir.file("new/sub/dir/layout.json");
    save_settings_file(file, s);
    const std::string bytes = read_bytes(file);
    for (unsigned char c : bytes) ASSERT_LT(c, 128);
    EXPECT_EQ(bytes, settings_document_text(s));
    const auto loaded = load_settings_file(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(read_layout_settings(*loaded), s);
}

TEST_F(SettingsFile, SaveFailuresAreThrown) {
    write_bytes(dir.file("blocker"), "x");
    EXPECT_THROW(save_settings_file(dir.file("blocker/layout.json"), LayoutSettings{}), WriteError);
    std::filesystem::create_directories(dir.file("taken/sub"));
    EXPECT_THROW(save_settings_file(dir.file("taken"), LayoutSettings{}), WriteError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken/sub")));
}

TEST_F(SettingsFile, SavingThroughALinkUpdatesTheLinkedFile) {
    const std::string real = dir.file("real.json");
    save_settings_file(real, LayoutSettings{});
    std::filesystem::create_symlink(real, path);
    LayoutSettings s;
    s.rows = 7;
    save_settings_file(path, s);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_layout_settings(*load_settings_file(real)).rows, 7);
}

TEST_F(SettingsFile, AnInterruptedSaveKeepsThePreviousFile) {
    LayoutSettings old;
    old.cols = 4;
    save_settings_file(path, old);
    const std::string before = read_bytes(path);

    // In a child process, cap the file size so that the write fails halfway, as a full disk would.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        LayoutSettings next;
        next.scale_bar_label = std::string(4096, 'n');
        try {
            save_settings_file(path, next);
        } catch (const WriteError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(read_layout_settings(*load_settings_file(path)).cols, 4);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Both automatic and requested writes keep a file marked read-only and write through a link,
// also one whose file does not exist yet.
TEST_F(SettingsFile, ReadOnlyFilesAreKeptAndLinksWrittenThrough) {
    namespace fs = std::filesystem;
    LayoutSettings s;
    s.cols = 5;
    const std::string layout_text = settings_document_text(s);
    struct Writer {
        const char* name;
        std::function<void(const std::string&)> write;
        std::string expected;  // what the file holds after a successful write
        bool reports;          // a failure is thrown (a save on request) or silent (automatic)
    };
    const Writer writers[] = {
        {"layout", [&](const std::string& p) { save_settings_file(p, s); }, layout_text, true},
        {"geometry", [](const std::string& p) { _write_window_geometry_file(p, "640x480+3+4"); },
         "640x480+3+4\n", false},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string ro = dir.file(std::string(w.name) + "-ro");
        write_bytes(ro, "kept");
        fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        bool thrown = false;
        try {
            w.write(ro);
        } catch (const WriteError& e) {
            thrown = true;
            EXPECT_EQ(e.errno_value(), EACCES);
        }
        EXPECT_EQ(thrown, w.reports);
        EXPECT_EQ(read_bytes(ro), "kept");

        const std::string link = dir.file(std::string(w.name) + "-link");
        const std::string real = dir.file(std::string(w.name) + "-new");
        fs::create_symlink(real, link);
        w.write(link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_bytes(real), w.expected);
    }
    // Nothing else was created: no temporary files, no replaced links.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"geometry-link", "geometry-new", "geometry-ro",
                                               "layout-link", "layout-new", "layout-ro"}));
}

TEST_F(SettingsFile, AGeometryWriteCutShortKeepsThePreviousFile) {
    const std::string geom = dir.file("window_geometry.txt");
    _write_window_geometry_file(geom, "900x650+10+20");
    const std::string before = read_bytes(geom);
    ASSERT_EQ(before, "900x650+10+20\n");
    // A full disk, in a child process: the new line does not fit.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{6, 6};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        _write_window_geometry_file(geom, "1200x1000+300+400");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the automatic write must fail silently";
    EXPECT_EQ(read_bytes(geom), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace velkaro
