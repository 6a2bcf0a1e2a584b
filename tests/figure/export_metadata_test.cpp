// The figure an export was made from, in each format's own metadata: read back as written, the
// picture data the same as without it, the text's awkward characters kept.
#include "velkaro/figure/export_metadata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "figure/figure_test_support.h"
#include "file_readers.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string& path) {
    const auto bytes = testing::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class ExportMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velkaro_metadata_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A 2 x 1 figure with a letter and a bar, written with the text (none when empty).
    std::string write(const std::string& name, const std::string& text) const {
        FigureRequest r;
        r.cols = 2;
        r.rows = 1;
        r.contents.emplace_back(testing::photo(300, 200, 1));
        r.contents.emplace_back(testing::micrograph(150, 220, 2));
        r.scale_bar_shown = true;
        StreamedFigure figure(figure_source(std::move(r)));
        if (!text.empty()) figure.set_figure_metadata([text](const FigurePlan&) { return text; });
        const std::string path = (dir_ / name).string();
        figure.write(path, 300);
        return path;
    }
    fs::path dir_;
};

TEST_F(ExportMetadata, EachFormatCarriesTheTextAndKeepsItsPictureData) {
    // JSON in plain ASCII as the exports write it, with what each format must escape.
    const std::string text = R"({"a": "(x) \\ <y> & \"z\" ))((", "b": [1, 2.5], "c": "\u00b5m"})";
    // Longer than one JPEG comment segment holds.
    std::string long_text = "{\"pad\": \"";
    long_text += std::string(70000, 'x') + "\"}";
    for (const char* suffix : {".png", ".tif", ".jpg", ".pdf", ".svg"}) {
        SCOPED_TRACE(suffix);
        const std::string plain = write(std::string("plain") + suffix, "");
        const std::string with = write(std::string("with") + suffix, text);
        EXPECT_FALSE(read_figure_metadata(plain).has_value());
        std::string reason;
        EXPECT_EQ(read_figure_metadata(with, &reason), text) << reason;
        EXPECT_EQ(read_figure_metadata(write(std::string("long") + suffix, long_text)), long_text);
        const std::string sfx = suffix;
        if (sfx == ".png" || sfx == ".tif" || sfx == ".jpg") {
            // The pixels are those of the file without the text.
            EXPECT_TRUE(decode_image(plain) == decode_image(with));
        }
        if (sfx == ".png") {
            EXPECT_TRUE(testing::decode_png_strict(testing::read_bytes(with)) == decode_image(plain));
        }
        if (sfx == ".tif") {
            EXPECT_TRUE(testing::read_tiff_strict(testing::read_bytes(with)).image == decode_image(plain));
        }
        if (sfx == ".svg") {
            // One element more, nothing else changed.
            std::string bytes = text_of(with);
            const std::string element = svg_metadata_element(text);
            const std::size_t at = bytes.find(element);
            ASSERT_NE(at, std::string::npos);
            bytes.erase(at, element.size());
            EXPECT_EQ(bytes, text_of(plain));
        }
    }
    std::string reason;
    EXPECT_FALSE(read_figure_metadata((dir_ / "none.png").string(), &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(figure_metadata_of("GIF89a"));
}

TEST(ExportMetadataBytes, DamagedFilesGiveNothing) {
    // A chunk that claims more bytes than the file has, a directory beyond its end, an unclosed
    // string and element: none reads, none crashes.
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\x00\x00\xff\xff", 4) + "iTXt" + "velkaro:figure";
    EXPECT_FALSE(figure_metadata_of(png));
    EXPECT_FALSE(figure_metadata_of(std::string("II*\0\xff\xff\xff\x7f\0\0\0\0\0\0\0\0", 16)));
    EXPECT_FALSE(figure_metadata_of("%PDF-1.7 /VelkaroFigure (never closed"));
    EXPECT_FALSE(figure_metadata_of("<?xml?><svg><velkaro:figure xmlns:velkaro=\"urn:velkaro:figure:1\">x"));
    EXPECT_FALSE(figure_metadata_of(std::string("\xff\xd8\xff\xfe\x00\x01", 6)));
}

}  // namespace
}  // namespace velkaro
