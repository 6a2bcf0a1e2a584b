// velkaro-render --verify: an export of every kind checks as identical; a changed or missing
// source, a changed pixel and a file without a figure are each said, with exit 3 (or 1).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"
#include "support/stack_tiff.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/file_hash.h"

namespace velkaro {
namespace {

using testing::Result;
namespace fs = std::filesystem;

class VerifyRender : public testing::RenderProcessTest {
protected:
    void SetUp() override {
        RenderProcessTest::SetUp();
        fs::create_directories(dir_ / "imgs");
        testing::write_tiff_file(path("imgs/a.tif"), testing::imagej_tiff(600, 400, 0.325));
        testing::StackTiff t;
        t.description = testing::imagej_description(2, 1, 1);
        t.pages.push_back(testing::page_of_values(300, 240, testing::Samples::u16, testing::nuclei_values(300, 240, 3)));
        t.pages.push_back(testing::page_of_values(300, 240, testing::Samples::u16, testing::nuclei_values(300, 240, 4)));
        testing::write_file(path("imgs/cells.tif"), testing::write_stack_tiff(t));
        // The second rendering's temporary files go to a folder of the test's own.
        fs::create_directories(dir_ / "tmp");
        env_ = {{"TMPDIR", (dir_ / "tmp").string()}};
    }
    // A 2 x 2 figure of both pictures, cropped, with a bar, at a print width.
    Result export_figure(const std::string& out, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--cols", "2", "--rows", "2", "--width", "120mm", "--scale-bar",
                                         "--display", "B=200,3000", "-o", path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {path("imgs/a.tif") + "@50,40,400,300", path("imgs/cells.tif"), "-", path("imgs/a.tif")});
        return run(args);
    }
};

TEST_F(VerifyRender, EveryKindOfExportIsItsFigureRenderedAgain) {
    for (const char* suffix : {".png", ".tif", ".jpg", ".pdf", ".svg"}) {
        SCOPED_TRACE(suffix);
        const std::string out = std::string("fig") + suffix;
        ASSERT_EQ(export_figure(out).status, 0);
        const Result r = run({"--verify", path(out)});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("A: imgs/a.tif is unchanged (SHA-256 " + file_sha256(path("imgs/a.tif")) + ")\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("B: imgs/cells.tif is unchanged"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("D: imgs/a.tif is unchanged"), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(path(out) + " is identical to its figure rendered again.\n")) << r.out;
    }
    // As seen with a deficiency, and so verified.
    ASSERT_EQ(export_figure("seen.png", {"--simulate", "deuteranopia"}).status, 0);
    EXPECT_EQ(run({"--verify", path("seen.png")}).status, 0);
    // Automatic windows, of a crop and of a whole plane: the export names the windows it drew
    // with, and the figure with those windows given is the same figure.
    ASSERT_EQ(run({"--cols", "2", "--rows", "1", "--channels", "A=2", "--channels", "B=1", "-o", path("auto.png"),
                   path("imgs/cells.tif") + "@10,10,100,100", path("imgs/cells.tif")})
                  .status,
              0);
    const std::optional<std::string> text = read_figure_metadata(path("auto.png"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("\"window\":null"), std::string::npos) << *text;
    EXPECT_EQ(run({"--verify", path("auto.png")}).status, 0);
    // Fewer pictures than cells, with and without letters in the cells left over.
    for (const char* letters : {"--labels", "--no-labels"}) {
        SCOPED_TRACE(letters);
        ASSERT_EQ(run({"--cols", "3", "--rows", "2", letters, "-o", path("few.png"), path("imgs/a.tif"),
                       path("imgs/cells.tif")})
                      .status,
                  0);
        const Result r = run({"--verify", path("few.png")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    // The temporary files of the second renderings are gone.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(VerifyRender, WhatDiffersIsSaid) {
    ASSERT_EQ(export_figure("fig.png").status, 0);
    const auto bytes = testing::read_bytes(path("fig.png"));
    const std::string text = *figure_metadata_of(std::string(bytes.begin(), bytes.end()));

    // One pixel changed, the metadata kept.
    RgbImage pixels = testing::decode_png_strict(bytes);
    pixels.set_pixel(17, 9, Rgb{1, 2, 3});
    {
        std::FILE* f = std::fopen(path("tampered.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        write_png(rows_of(pixels), f, 300, text);
        std::fclose(f);
    }
    const Result tampered = run({"--verify", path("tampered.png")});
    EXPECT_EQ(tampered.status, 3);
    EXPECT_NE(tampered.out.find("1 of " + std::to_string(static_cast<long long>(pixels.width()) * pixels.height()) +
                                " pixels differ from the figure rendered again, the first at (17, 9)."),
              std::string::npos)
        << tampered.out;

    // A file that names no figure cannot be verified.
    write_figure_file(pixels, path("plain.png"));
    const Result plain = run({"--verify", path("plain.png")});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("names no figure"), std::string::npos) << plain.err;

    // A source changed, then gone.
    testing::write_tiff_file(path("imgs/a.tif"), testing::imagej_tiff(600, 400, 0.3));
    const Result changed = run({"--verify", path("fig.png")});
    EXPECT_EQ(changed.status, 3);
    EXPECT_NE(changed.out.find("A: imgs/a.tif has changed: its SHA-256 is "), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("B: imgs/cells.tif is unchanged"), std::string::npos) << changed.out;
    EXPECT_TRUE(changed.out.ends_with(path("fig.png") + " differs from the figure it was made from.\n")) << changed.out;
    fs::remove(path("imgs/cells.tif"));
    const Result missing = run({"--verify", path("fig.png")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.out.find("B: imgs/cells.tif is missing (looked for " + path("imgs/cells.tif") + ")"),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(run({"--verify", path("nothing.png")}).status, 1);
}

TEST_F(VerifyRender, PicturesFromElsewhereAreNamedByTheirFileNameAlone) {
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(export_figure("out/fig.png").status, 0);
    const auto bytes = testing::read_bytes(path("out/fig.png"));
    const std::string text = *figure_metadata_of(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(text.find(dir_.string()), std::string::npos);
    EXPECT_NE(text.find("\"path\":\"a.tif\""), std::string::npos) << text;
    // Found once they lie beside the export.
    EXPECT_EQ(run({"--verify", path("out/fig.png")}).status, 3);
    fs::copy_file(path("imgs/a.tif"), path("out/a.tif"));
    fs::copy_file(path("imgs/cells.tif"), path("out/cells.tif"));
    const Result r = run({"--verify", path("out/fig.png")});
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace velkaro
