/*
 * Checks how a pixel's size in micrometres is worked out from what an image file records, first
 * from bare values and then from files on disk. A table of descriptions, resolutions and units
 * goes straight to tiff_pixel_size, which exercises the rules without any file. The fixture's
 * tests then write images into a temporary folder and read them back through decode_image, whose
 * optional out-parameter must end up holding the size or nothing. Both levels build OME
 * descriptions with the same helper.
 */
#include "velkaro/image/calibration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/calibrated_tiff.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing::Rational;
using testing::TiffFields;
using testing::tiff_rational;

// The unit placeholders stand outside any quotes, so a whole attribute can be put there or left
// out; the size placeholders are inside theirs and take only the value.
const char* const kOme =
    R"(<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
    R"(<Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="XYCZT" Type="uint16" SizeX="64" )"
    R"(SizeY="48" PhysicalSizeX="%X%" %XU% PhysicalSizeY="%Y%" %YU%><Channel ID="Channel:0:0"/>)"
    R"(</Pixels></Image></OME>)";

// Values go in unescaped, which lets a case pass a character reference such as &#956; for the
// parser to resolve. An empty unit drops the attribute altogether instead of leaving it blank.
std::string ome(const std::string& x, const std::string& xu, const std::string& y,
                const std::string& yu) {
    std::string s = kOme;
    const auto put = [&](const std::string& key, const std::string& v) {
        // The key has to be present: find would otherwise return npos and replace would throw
        // std::out_of_range. Only the first occurrence is replaced, and "%X%" cannot match inside
        // "%XU%".
        s.replace(s.find(key), key.size(), v);
    };
    put("%X%", x);
    put("%XU%", xu.empty() ? "" : "PhysicalSizeXUnit=\"" + xu + "\"");
    put("%Y%", y);
    put("%YU%", yu.empty() ? "" : "PhysicalSizeYUnit=\"" + yu + "\"");
    return s;
}

TEST(Calibration, HeaderFieldsGiveThePixelSize) {
    using U = TiffResolutionUnit;
    // Resolutions are pixels per unit, the inverse of the expected size; nullopt stands for an
    // absent field, and an expected nullopt for no calibration.
    struct Case {
        const char* what;
        std::string description;
        std::optional<double> xres, yres;
        U unit;
        std::optional<PixelSize> expected;
    };
    // ImageJ's own unit wins over the tag's: 100 pixels per mm is 1000 / 100 = 10 µm, even with
    // the inch tag. A missing y takes x's value. The product 1e-320 * 1e-10 underflows to 0, and
    // that one bad axis leaves no size although y is valid. Valid OME sizes win over the
    // resolution fields, but the negative one falls back to them: 20000 pixels per cm is 10000 /
    // 20000 = 0.5 µm.
    const std::vector<Case> cases = {
        {"ImageJ micron", "ImageJ=1.54f\nunit=micron\n", 1 / 0.325, 1 / 0.325, U::none, PixelSize{0.325, 0.325}},
        {"ImageJ micro sign", "ImageJ=1.54f\nunit=\u00b5m\n", 2.0, 4.0, U::none, PixelSize{0.5, 0.25}},
        {"ImageJ escaped micro", "ImageJ=1.54f\nunit=\\u00B5m\n", 10.0, 10.0, U::none, PixelSize{0.1, 0.1}},
        {"ImageJ um, y missing", "unit=um", 4.0, std::nullopt, U::none, PixelSize{0.25, 0.25}},
        {"ImageJ nm", "ImageJ=1.54f\nunit=nm\n", 1 / 65.0, 1 / 65.0, U::none, PixelSize{0.065, 0.065}},
        {"ImageJ mm with inch tag", "ImageJ=1.54f\r\nunit=mm\r\n", 100.0, 100.0, U::inch, PixelSize{10, 10}},
        {"ImageJ cm", "ImageJ=1.54f\nunit=cm\n", 1e4, 1e4, U::centimetre, PixelSize{1, 1}},
        {"ImageJ no unit", "ImageJ=1.54f\nimages=1\n", 3.0, 3.0, U::none, std::nullopt},
        {"ImageJ unit pixel", "ImageJ=1.54f\nunit=pixel\n", 3.0, 3.0, U::centimetre, std::nullopt},
        {"ImageJ unit inch", "ImageJ=1.54f\nunit=inch\n", 300.0, 300.0, U::inch, std::nullopt},
        {"ImageJ zero resolution", "unit=micron", 0.0, 0.0, U::none, std::nullopt},
        {"ImageJ negative resolution", "unit=micron", -2.0, -2.0, U::none, std::nullopt},
        {"ImageJ no resolution", "unit=micron", std::nullopt, std::nullopt, U::none, std::nullopt},
        {"ImageJ absurd: 2 m per pixel", "unit=m", 0.5, 0.5, U::none, std::nullopt},
        {"ImageJ not finite", "unit=micron", 1e-320 * 1e-10, 1.0, U::none, std::nullopt},
        {"a key ending in unit= is not the unit", "xunit=micron\n", 2.0, 2.0, U::none, std::nullopt},
        {"OME with units", ome("0.325", "\u00b5m", "0.5", "nm"), std::nullopt, std::nullopt, U::inch, PixelSize{0.325, 0.0005}},
        {"OME without units is micrometres", ome("0.1625", "", "0.1625", ""), 72.0, 72.0, U::inch, PixelSize{0.1625, 0.1625}},
        {"OME Greek mu as reference", ome("2", "&#956;m", "2", "&#xB5;m"), std::nullopt, std::nullopt, U::none, PixelSize{2, 2}},
        {"OME mm", ome("0.002", "mm", "0.002", "mm"), std::nullopt, std::nullopt, U::none, PixelSize{2, 2}},
        {"OME unknown unit", ome("1", "pixel", "1", "pixel"), std::nullopt, std::nullopt, U::none, std::nullopt},
        {"OME garbage value", ome("abc", "", "1", ""), std::nullopt, std::nullopt, U::none, std::nullopt},
        {"OME NaN", ome("NaN", "", "NaN", ""), std::nullopt, std::nullopt, U::none, std::nullopt},
        {"OME zero", ome("0", "", "0", ""), std::nullopt, std::nullopt, U::none, std::nullopt},
        {"OME garbage falls back to cm", ome("-1", "", "1", ""), 1e4 / 0.5, 1e4 / 0.5, U::centimetre, PixelSize{0.5, 0.5}},
        {"OME with namespace prefix",
         R"(<ome:OME xmlns:ome="x"><ome:Image><ome:Pixels PhysicalSizeX="0.4" PhysicalSizeY='0.4'/></ome:Image></ome:OME>)",
         std::nullopt, std::nullopt, U::none, PixelSize{0.4, 0.4}},
        {"XML that is not OME", R"(<Pixels PhysicalSizeX="0.4"/>)", std::nullopt, std::nullopt, U::none, std::nullopt},
        {"cm resolution", "", 1e4 / 0.65, 1e4 / 0.65, U::centimetre, PixelSize{0.65, 0.65}},
        {"cm with a camera's description", "Camera XYZ", 3e4, 3e4, U::centimetre, PixelSize{1 / 3.0, 1 / 3.0}},
        {"inch is a print density", "", 300.0, 300.0, U::inch, std::nullopt},
        {"no unit, no description", "", 72.0, 72.0, U::none, std::nullopt},
        {"cm but absurd", "", 1e-3, 1e-3, U::centimetre, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = tiff_pixel_size({c.description, c.xres, c.yres, c.unit});
        // Fatal, because the comparisons below dereference c.expected on the strength of got
        // alone; a mismatch ends the test, leaving later cases unchecked.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // The tolerance is relative since the expected sizes run from 0.0005 to 10 µm; a fixed
            // one would be too loose for the smallest.
            EXPECT_NEAR(got->x_um, c.expected->x_um, 1e-9 * c.expected->x_um);
            EXPECT_NEAR(got->y_um, c.expected->y_um, 1e-9 * c.expected->y_um);
        }
    }
}

// Gives each test its own new folder, so fixed names such as "a.tif" cannot clash between tests or
// parallel runs.
class CalibratedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/velkaro-calib-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        codec_init("calibration_test");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// The whole road from file bytes: libvips' reading of the fields, then the rules above.
TEST_F(CalibratedFiles, DecodingReportsTheFilesCalibration) {
    // Only x is compared here; separate x and y values are covered by the table above.
    struct Case {
        const char* what;
        TiffFields fields;
        std::optional<double> expected_x_um;
    };
    // The 72 per inch would give no calibration by itself, so an answer of 0.325 has to come from
    // the description.
    TiffFields ome_file;
    ome_file.grey16 = true;
    ome_file.description = ome("0.325", "\u00b5m", "0.325", "\u00b5m");
    ome_file.x_resolution = tiff_rational(72);
    ome_file.y_resolution = tiff_rational(72);
    ome_file.resolution_unit = 2;
    TiffFields cm;
    // 10000 µm per cm divided by 0.65 µm is about 15385 pixels per cm.
    cm.x_resolution = cm.y_resolution = tiff_rational(1e4 / 0.65);
    cm.resolution_unit = 3;
    // Same numbers as the centimetre case with only the unit changed, so the unit alone decides
    // between 0.65 and nothing.
    TiffFields inch = cm;
    inch.resolution_unit = 2;
    TiffFields default_unit = cm;  // no ResolutionUnit tag: inches
    default_unit.resolution_unit.reset();
    TiffFields imagej_inch_tag = testing::imagej_tiff(64, 48, 0.5);
    imagej_inch_tag.resolution_unit = 2;
    TiffFields zero = testing::imagej_tiff(64, 48, 0.5);
    // A fraction of 0/0 has no value, so no size may be derived from it.
    zero.x_resolution = zero.y_resolution = Rational{0, 0};
    TiffFields plain;
    const std::vector<Case> cases = {
        {"ImageJ micron", testing::imagej_tiff(64, 48, 0.325), 0.325},
        {"ImageJ nm", testing::imagej_tiff(64, 48, 65, "nm"), 0.065},
        {"ImageJ micron, inch tag", imagej_inch_tag, 0.5},
        {"16-bit OME-TIFF", ome_file, 0.325},
        {"pixels per cm", cm, 0.65},
        {"pixels per inch", inch, std::nullopt},
        {"no unit tag", default_unit, std::nullopt},
        {"0/0 resolution", zero, std::nullopt},
        {"no fields", plain, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("a.tif");
        testing::write_tiff_file(p, c.fields);
        // Starts with a value that no case expects: if decode_image left it untouched, the cases
        // without calibration would fail on has_value and the others on the number.
        std::optional<PixelSize> px = PixelSize{9, 9};
        const RgbImage img = decode_image(p, &px);
        EXPECT_EQ(img.width(), 64);
        ASSERT_EQ(px.has_value(), c.expected_x_um.has_value());
        if (px) {
            // The file holds single-precision resolutions.
            EXPECT_NEAR(px->x_um, *c.expected_x_um, 1e-5 * *c.expected_x_um);
        }
    }
}

// PNG and JPEG densities (and a TIFF in pixels per inch) are print settings, never a
// calibration: our own exports, which record 300 DPI, read back uncalibrated.
TEST_F(CalibratedFiles, PrintDensitiesAreIgnored) {
    // The source is calibrated at 0.5 µm, but only its pixels reach the exports, as it is decoded
    // without asking for the size.
    testing::write_tiff_file(path("src.tif"), testing::imagej_tiff(40, 30, 0.5));
    const RgbImage img = decode_image(path("src.tif"));
    for (const char* name : {"a.png", "a.jpg", "a.tif"}) {
        SCOPED_TRACE(name);
        write_figure_file(img, path(name), 300);
        // Filled beforehand so that the check below passes only if decoding actively clears it.
        std::optional<PixelSize> px = PixelSize{1, 1};
        decode_image(path(name), &px);
        EXPECT_FALSE(px.has_value());
    }
}

}  // namespace
}  // namespace velkaro
