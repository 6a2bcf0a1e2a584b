// Pictures too large to hold whole: tiled and pyramidal TIFFs (levels as reduced pages or as
// SubIFDs), tiled BigTIFF and whole-slide scans, made here with their full size stated and
// their tiles sharing bytes, read one region at a time from the level that suits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "image/stack_files.h"
#include "support/tiled_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing::TiledPage;
using testing::TiledTiffWriter;

Rgb block_colour(long long x, long long y) {
    const auto c = testing::block_rgb(x, y);
    return {c[0], c[1], c[2]};
}

using testing::block_level;

class Pyramids : public testing::StackFiles {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // 40000 x 30000 (1.2 gigapixels) with levels of a quarter and a sixteenth, as reduced pages
    // or as SubIFDs, in a classic TIFF or a BigTIFF.
    std::string pyramid(const std::string& name, bool subifds, bool big, const std::string& description = {},
                        double pixels_per_cm = 0) {
        const std::string p = path(name);
        TiledTiffWriter w(p, big);
        TiledPage full = block_level(40000, 30000, 1);
        full.description = description;
        full.pixels_per_cm = pixels_per_cm;
        TiledPage quarter = block_level(10000, 7500, 4);
        TiledPage sixteenth = block_level(2500, 1875, 16);
        if (subifds) {
            full.subifds = {quarter, sixteenth};
            w.add(full);
        } else {
            quarter.reduced = sixteenth.reduced = true;
            w.add(full);
            w.add(quarter);
            w.add(sixteenth);
        }
        w.close();
        return p;
    }
};

// Every pixel of a region of `level` (reduced by `factor`) has its block's colour.
void expect_blocks(const RgbImage& img, const ImageRegion& r, int factor, const std::string& what) {
    ASSERT_EQ(img.width(), r[2]) << what;
    ASSERT_EQ(img.height(), r[3]) << what;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 5) {
            const Rgb want = block_colour((static_cast<long long>(r[0]) + x) * factor, (static_cast<long long>(r[1]) + y) * factor);
            ASSERT_EQ(img.pixel(x, y), want) << what << " at " << x << "," << y;
        }
}

TEST_F(Pyramids, LevelsAsPagesOrSubIfdsAreReadByRegion) {
    for (const auto& [subifds, big] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        const std::string what = std::string(subifds ? "SubIFDs" : "pages") + (big ? " BigTIFF" : "");
        const std::string file = pyramid("p" + std::to_string(subifds) + std::to_string(big) + ".tif", subifds, big);
        EXPECT_LT(fs::file_size(file), std::uintmax_t{8} << 20) << what;
        const ImageInfo info = read_image_info(file);
        EXPECT_TRUE(info.large) << what;
        EXPECT_TRUE(info.tiled) << what;
        EXPECT_TRUE(info.picture) << what;
        EXPECT_FALSE(info.whole_slide) << what;
        ASSERT_EQ(info.levels.size(), 3u) << what;
        EXPECT_EQ(info.levels[1].width, 10000) << what;
        EXPECT_EQ(info.levels[2].height, 1875) << what;
        EXPECT_TRUE(info.series_list.empty()) << what;  // levels are no pictures of their own

        const ImageRegion at_full{30000, 20000, 700, 500};
        expect_blocks(read_region_picture(file, info, 0, at_full), at_full, 1, what + " full");
        const ImageRegion at_quarter{2400, 1800, 900, 600};
        expect_blocks(read_region_picture(file, info, 1, at_quarter), at_quarter, 4, what + " quarter");
        // Beyond the picture it is black.
        const RgbImage edge = read_region_picture(file, info, 2, {2490, 1870, 20, 20});
        EXPECT_EQ(edge.pixel(5, 2), block_colour(2495 * 16, 1872 * 16)) << what;
        EXPECT_EQ(edge.pixel(15, 15), (Rgb{0, 0, 0})) << what;

        // The whole of it is never decoded.
        EXPECT_THROW(decode_image(file), ImageError) << what;
        EXPECT_THROW(read_region_picture(file, info, 0, {0, 0, 20000, 20000}), ImageError) << what;
    }
}

TEST_F(Pyramids, TheLevelJustAboveTheCellIsRead) {
    const std::string file = pyramid("p.tif", true, false);
    const ImageInfo info = read_image_info(file);
    const std::array<int, 4> crop{8192, 4096, 8000, 6000};
    struct Case {
        SizeI box;
        int level;
    };
    // The region is 8000 x 6000 at full size, 2000 x 1500 at a quarter, 500 x 375 at a sixteenth.
    const Case cases[] = {{{400, 300}, 2}, {{500, 375}, 2}, {{501, 300}, 1}, {{2000, 1500}, 1}, {{2001, 1500}, 0},
                          {{9000, 7000}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(level_at_least(info, crop, c.box), c.level) << c.box.width << "x" << c.box.height;
    }
    EXPECT_EQ(level_region(info, 1, crop), (ImageRegion{2048, 1024, 2000, 1500}));
    EXPECT_EQ(level_within(info, crop, 4'000'000), 1);
    EXPECT_EQ(level_within(info, crop, 100), 2);  // the smallest when none fits

    // The export's picture: the crop from the level just above its cell.
    PanelView view;
    view.crop = crop;
    const RgbImage picture = load_level_picture(file, view, {1000, 750});
    expect_blocks(picture, level_region(info, 1, crop), 4, "quarter");
    // The window's picture keeps within its budget.
    const ShownFile shown = load_shown_file(file, view);
    ASSERT_TRUE(shown.large_size);
    EXPECT_EQ(*shown.large_size, (SizeI{40000, 30000}));
    EXPECT_EQ(shown.picture.width(), 2000);
}

TEST_F(Pyramids, ALargePictureThatIsNeitherTiledNorAPyramidIsRefusedAsBefore) {
    const std::string file = path("strips.tif");
    {
        TiledTiffWriter w(file, false);
        TiledPage p;
        p.width = 20000;
        p.height = 20000;
        p.tile = 0;
        p.deflate = true;
        p.pixels = [](std::uint32_t, std::uint32_t) { return std::vector<std::uint8_t>(4096, 0); };
        w.add(p);
        w.close();
    }
    try {
        read_image_info(file);
        FAIL() << "opened";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("20000 x 20000 px (400,000,000 pixels); pictures of more than "
                                             "268,435,456 pixels (16384 x 16384) are not opened"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(Pyramids, OmePyramidOfDataKeepsItsChannelsAndCalibration) {
    // Two 16-bit channels of 20000 x 20000, each with SubIFDs of a quarter and a sixteenth;
    // every sample is its channel's number times 1000 plus its block's row.
    const std::string file = path("data.ome.tif");
    const std::string ome =
        R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"><Image Name="scan">)"
        R"(<Pixels DimensionOrder="XYCZT" Type="uint16" SizeX="20000" SizeY="20000" SizeC="2" SizeZ="1" SizeT="1" )"
        R"(PhysicalSizeX="0.325" PhysicalSizeY="0.325"><Channel Name="DAPI" Color="65535"/><Channel Name="GFP" Color="16711935"/>)"
        R"(<TiffData IFD="0" PlaneCount="2"/></Pixels></Image></OME>)";
    {
        TiledTiffWriter w(file, true);
        for (int c = 0; c < 2; ++c) {
            const auto level = [c](std::uint32_t side, int factor) {
                TiledPage p;
                p.width = p.height = side;
                p.samples = 1;
                p.bits = 16;
                p.tile = 256;
                p.deflate = true;
                p.pixels = [c, factor](std::uint32_t, std::uint32_t ty) {
                    std::vector<std::uint8_t> t(256 * 256 * 2);
                    for (int y = 0; y < 256; ++y) {
                        const int v = (c + 1) * 1000 + static_cast<int>((static_cast<long long>(ty) * 256 + y) * factor / 1024);
                        for (int x = 0; x < 256; ++x) {
                            t[static_cast<std::size_t>(y * 256 + x) * 2] = static_cast<std::uint8_t>(v);
                            t[static_cast<std::size_t>(y * 256 + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
                        }
                    }
                    return t;
                };
                if (factor == 1) p.share = [](std::uint32_t, std::uint32_t ty) { return std::uint64_t{ty}; };
                return p;
            };
            TiledPage full = level(20000, 1);
            if (c == 0) full.description = ome;
            full.subifds = {level(5000, 4), level(1250, 16)};
            w.add(full);
        }
        w.close();
    }
    const ImageInfo info = read_image_info(file);
    EXPECT_TRUE(info.large);
    EXPECT_FALSE(info.picture);
    EXPECT_EQ(info.type, SampleType::u16);
    EXPECT_EQ(info.layout.channels, 2);
    EXPECT_EQ(info.layout.hints[1].name, "GFP");
    ASSERT_EQ(info.levels.size(), 3u);
    EXPECT_EQ(info.levels[2].subifd, 1);
    ASSERT_TRUE(info.pixel_size);
    EXPECT_DOUBLE_EQ(info.pixel_size->x_um, 0.325);

    const PlaneSet planes = read_region_planes(file, info, 1, {100, 2048, 64, 300}, 0, 0);
    ASSERT_EQ(planes.channels.size(), 2u);
    EXPECT_EQ(planes.channels[1].value(10, 0), 2000 + 8);
    EXPECT_EQ(planes.channels[0].value(10, 299), 1000 + (2048 + 299) * 4 / 1024);
    // A display of it: the windows come from the region, the picture from the level asked for.
    PanelView view;
    view.crop = std::array<int, 4>{4000, 8000, 4000, 4000};
    const RgbImage picture = load_level_picture(file, view, {900, 900});
    EXPECT_EQ(picture.width(), 1000);
    EXPECT_NE(picture.pixel(500, 500), (Rgb{0, 0, 0}));
}

// An Aperio-style scan: tiled RGB pages with the vendor's description, read through the slide
// library.
std::string aperio(const std::string& file, std::uint32_t width, std::uint32_t height, const std::string& mpp) {
    TiledTiffWriter w(file, false);
    TiledPage full = block_level(width, height, 1);
    full.description = "Aperio Image Library v12.0.5\r\n" + std::to_string(width) + "x" + std::to_string(height) +
                       " (256x256) RAW|AppMag = 20|MPP = " + mpp;
    full.deflate = false;
    w.add(full);
    TiledPage quarter = block_level(width / 4, height / 4, 4);
    quarter.description = "Aperio Image Library v12.0.5\r\nlevel";
    quarter.deflate = false;
    w.add(quarter);
    w.close();
    return file;
}

TEST_F(Pyramids, WholeSlideScansGiveTheirLevelsAndCalibration) {
    const std::string small = aperio(path("small.svs"), 4096, 3072, "0.2520");
    const ImageInfo info = read_image_info(small);
    EXPECT_TRUE(info.whole_slide);
    EXPECT_FALSE(info.large);
    EXPECT_TRUE(info.picture);
    ASSERT_EQ(info.levels.size(), 2u);
    EXPECT_EQ(info.levels[1].width, 1024);
    ASSERT_TRUE(info.pixel_size);
    EXPECT_DOUBLE_EQ(info.pixel_size->x_um, 0.252);
    expect_blocks(read_region_picture(small, info, 1, {100, 200, 300, 250}), {100, 200, 300, 250}, 4, "slide level 1");
    // A scan that fits is a picture like any other.
    const RgbImage whole = decode_image(small);
    EXPECT_EQ(whole.width(), 4096);
    EXPECT_EQ(whole.pixel(2100, 1030), block_colour(2100, 1030));
    std::optional<PixelSize> calibration;
    EXPECT_EQ(image_size(small, &calibration).width, 4096);
    ASSERT_TRUE(calibration);
    EXPECT_DOUBLE_EQ(calibration->y_um, 0.252);
}

// Damaged copies of each kind of file: every read either gives pixels or an ImageError, and
// never takes long (the count of copies is fixed).
TEST_F(Pyramids, DamagedPyramidsAndSlidesAreRefusedCleanly) {
    std::vector<std::string> originals;
    {
        TiledTiffWriter w(path("sub.tif"), true);
        TiledPage full = block_level(3000, 2000, 1);
        full.subifds = {block_level(750, 500, 4)};
        w.add(full);
        w.close();
        originals.push_back(path("sub.tif"));
    }
    originals.push_back(aperio(path("scan.svs"), 2048, 1536, "0.5"));
    std::mt19937 rng(7);
    for (const std::string& original : originals) {
        std::ifstream in(original, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int k = 0; k < 24; ++k) {
            std::vector<char> copy = bytes;
            if (k % 2 == 0) {
                copy.resize(copy.size() * static_cast<std::size_t>(k + 1) / 26);  // cut short
            } else {
                // A few bytes of the directories (at the end of the file) or the data changed.
                for (int n = 0; n < 8; ++n) {
                    const std::size_t at = k % 4 == 1 ? copy.size() - 1 - rng() % std::min<std::size_t>(copy.size(), 600)
                                                      : rng() % copy.size();
                    copy[at] = static_cast<char>(rng());
                }
            }
            const std::string damaged = path("damaged" + std::to_string(k) + fs::path(original).extension().string());
            std::ofstream(damaged, std::ios::binary).write(copy.data(), static_cast<std::streamsize>(copy.size()));
            try {
                const ImageInfo info = read_image_info(damaged);
                for (int level = 0; level < static_cast<int>(info.levels.size()); ++level) {
                    (void)read_region_picture(damaged, info, level, {0, 0, 300, 200});
                }
                (void)load_shown_file(damaged);
            } catch (const ImageError&) {
                // refused with a reason: fine
            }
        }
    }
}

}  // namespace
}  // namespace velkaro
