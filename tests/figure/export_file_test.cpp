#include "velkaro/figure/export_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <random>

#include "figure/figure_test_support.h"
#include "figure/file_readers.h"
#include "figure/lzw_reference.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/image/codec.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// The bands a writer has in flight stay within the memory and the rows of the budget whatever
// the number of cores, and never more are made at once or held than it says.
TEST(BandFlight, TheBudgetHoldsOnAnyNumberOfCores) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Band {
        std::uint64_t bytes, raw;
    };
    // PNG, TIFF and JPEG bands, a band of a very wide figure, one larger than the budget.
    const Band bands[] = {{11 * MiB, 2 * MiB}, {3 * MiB, MiB / 2}, {4 * MiB, 3 * MiB / 2},
                          {60 * MiB, 12 * MiB}, {300 * MiB, 60 * MiB}};
    for (const unsigned cores : {1u, 2u, 4u, 15u, 64u}) {
        const ScopedWorkerCount scoped(cores);
        for (const Band& b : bands) {
            SCOPED_TRACE(std::to_string(cores) + " cores, bands of " + std::to_string(b.bytes / MiB) + " MiB");
            const detail::BandFlight f = detail::band_flight(b.bytes, b.raw);
            EXPECT_GE(f.threads, 1u);
            EXPECT_LE(f.threads, cores);
            EXPECT_GE(f.window, static_cast<int>(f.threads));
            EXPECT_LE(f.window * b.bytes, std::max(detail::kBandsInFlightBytes, b.bytes));
            EXPECT_LE(f.window * b.raw, std::max(detail::kRowsInFlightBytes, b.raw));
        }
    }
    // What the writer sees: bands handed over in order, no more in flight than the window.
    const ScopedWorkerCount scoped(6);
    const detail::BandFlight f = detail::band_flight(20 * MiB, MiB);
    ASSERT_GT(f.threads, 1u);
    std::mutex mu;
    int started = 0, consumed = 0, most = 0;
    std::vector<int> order;
    detail::run_ordered_bands<int>(
        40, f,
        [&](int b) {
            {
                std::lock_guard lock(mu);
                ++started;
                most = std::max(most, started - consumed);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (b % 3)));
            return b * 10;
        },
        [&](int b, int& r) {
            EXPECT_EQ(r, b * 10);
            order.push_back(b);
            std::lock_guard lock(mu);
            ++consumed;
        });
    EXPECT_LE(most, f.window);
    EXPECT_EQ(order.size(), 40u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(ExportSuffix, SuffixOfTheLastNameComponent) {
    // Only the part after the last slash counts, so "a.b/figure" has no suffix. A dot that starts
    // the name does not begin a suffix, nor does one with nothing after it. In "..png" the last
    // dot is the second character, so ".png" does count. Letter case comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"figure.png", ".png"},   {"dir/figure.TIFF", ".TIFF"}, {"figure", ""},
        {".hidden", ""},          {"dir/.hidden", ""},          {"figure.", ""},
        {"a.b/figure", ""},       {"a.b/c.d.jpg", ".jpg"},      {"..png", ".png"},
        {".hidden.tif", ".tif"},  {"dir/", ""},
    };
    for (const auto& [path, suffix] : cases) EXPECT_EQ(path_suffix(path), suffix) << path;
}

TEST(ExportSuffix, AcceptedSuffixKeptOthersReplacedOrAppended) {
    struct Case {
        const char* typed;
        const char* format;
        const char* written;
    };
    // A suffix that names a known format wins over the chosen format: "figure.jpg" with PNG stays
    // as typed. Another suffix is replaced, so "figure.v2" becomes "figure.png" and loses ".v2".
    // When path_suffix finds none, the new suffix is appended to the whole name, which is why
    // "figure." turns into "figure..png" with both dots.
    const Case cases[] = {
        {"figure", "PNG", "figure.png"},
        {"figure.jpg", "PNG", "figure.jpg"},
        {"figure.bmp", "TIFF", "figure.tif"},
        {"figure.final", "JPEG", "figure.jpg"},
        {"Figure.PNG", "PNG", "Figure.PNG"},
        {"figure.JpEg", "TIFF", "figure.JpEg"},
        {"figure.Tiff", "PNG", "figure.Tiff"},
        {".hidden", "PNG", ".hidden.png"},
        {"/home/u/.hidden", "JPEG", "/home/u/.hidden.jpg"},
        {"figure.", "PNG", "figure..png"},
        {"/data/run.2024/figure", "TIFF", "/data/run.2024/figure.tif"},
        {"/data/run.2024/figure.v2", "PNG", "/data/run.2024/figure.png"},
        {"figure", "jpg", "figure.jpg"},  // an unnormalised format value
        {"figure", "", "figure.png"},
        {"figure", "PDF", "figure.pdf"},
        {"figure.eps", "svg", "figure.svg"},
        {"Figure.PDF", "PNG", "Figure.PDF"},
        {"figure.Svg", "TIFF", "figure.Svg"},
        {"figure.pdf.png", "PDF", "figure.pdf.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_export_suffix(c.typed, c.format), c.written) << c.typed << " " << c.format;
    }
}

TEST(ExportFormat, NormalisesAnyValue) {
    // Blanks around the word and its letter case are ignored, but the rest must match a whole
    // name: "PNGX", "svgz" and "j p g" all fall back to PNG. Values that are not text fall back
    // too, even an array that holds "jpg".
    const std::pair<Value, const char*> cases[] = {
        {Value(), "PNG"},          {Value(""), "PNG"},       {Value("gif"), "PNG"},
        {Value(5), "PNG"},         {Value("PNGX"), "PNG"},   {Value(" tif "), "TIFF"},
        {Value("Jpeg"), "JPEG"},   {Value("jpg"), "JPEG"},   {Value("TIFF"), "TIFF"},
        {Value("\tpng\n"), "PNG"}, {Value(true), "PNG"},     {Value::array({"jpg"}), "PNG"},
        {Value("j p g"), "PNG"},   {Value(" pdf "), "PDF"},  {Value("Svg"), "SVG"},
        {Value("svgz"), "PNG"},    {Value("eps"), "PNG"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(_export_format_normalized(v), want) << v.dump();
}

TEST(ExportFormat, DialogFilterAndDefaultExtension) {
    EXPECT_EQ(export_filter_for_format("PNG"), std::make_pair(std::string("PNG"), std::string("*.png")));
    // The filter lists both spellings of the suffix, while the default extension is the first of
    // them: ".jpg" for JPEG and ".tif" for TIFF. An unknown format such as "bmp" gets the PNG
    // extension, in line with the normalising above.
    EXPECT_EQ(export_filter_for_format("jpg"),
              std::make_pair(std::string("JPEG"), std::string("*.jpg *.jpeg")));
    EXPECT_EQ(export_filter_for_format("TIFF"),
              std::make_pair(std::string("TIFF"), std::string("*.tif *.tiff")));
    EXPECT_EQ(export_default_extension("jpg"), ".jpg");
    EXPECT_EQ(export_default_extension("Tif"), ".tif");
    EXPECT_EQ(export_default_extension("bmp"), ".png");
    EXPECT_EQ(export_filter_for_format("pdf"), std::make_pair(std::string("PDF"), std::string("*.pdf")));
    EXPECT_EQ(export_filter_for_format("SVG"), std::make_pair(std::string("SVG"), std::string("*.svg")));
    EXPECT_EQ(export_default_extension("Pdf"), ".pdf");
    EXPECT_EQ(export_default_extension("svg"), ".svg");
}

TEST(ExportErrorMessage, TellsPermissionAccessAndOtherFailuresApart) {
    const std::string permission =
        "Permission denied. Try saving to your Desktop or Documents folder, and avoid folders "
        "like Program Files or system-protected locations.";
    // EACCES and EPERM replace the whole message with fixed advice, so the path and the system's
    // text are dropped.
    EXPECT_EQ(export_error_message(WriteError("Cannot write /x.png: Permission denied", EACCES)),
              permission);
    EXPECT_EQ(export_error_message(WriteError("Cannot write /x.png: Operation not permitted", EPERM)),
              permission);
    // With another errno the wording decides: "access" or "permission" in any letter case adds the
    // prefix and the advice around the original text. An errno of 0 takes the same path, as long
    // as the error still counts as an input/output error.
    EXPECT_EQ(export_error_message(WriteError("Share ACCESS refused", EIO)),
              "Access denied: Share ACCESS refused\n\nTry saving to your Desktop or Documents folder.");
    EXPECT_EQ(export_error_message(WriteError("encoder: no Permission", 0)),
              "Access denied: encoder: no Permission\n\nTry saving to your Desktop or Documents folder.");
    EXPECT_EQ(export_error_message(WriteError("Error writing /x.png: No space left on device", ENOSPC)),
              "Error writing /x.png: No space left on device");
    // Not an input/output error: the description alone, whatever it says.
    EXPECT_EQ(export_error_message(WriteError("access pattern unsupported", 0, false)),
              "access pattern unsupported");
}

// Fills the image with pseudo-random bytes, which hardly compress, so file sizes stay near the raw
// size. The output of mt19937 is fixed by the C++ standard, so a seed gives the same picture on
// each platform.
RgbImage noise_image(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < img.byte_size(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
    return img;
}

// Smooth gradients, flat areas, a hard edge and some noise: exercises every PNG filter type,
// long LZW strings and the LZW table resets.
RgbImage mixed_image(int w, int h) {
    RgbImage img(w, h, Rgb{255, 255, 255});
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The gradients wrap at 256: at x = 300 the red value is 44. In images wider than 256
            // pixels this puts sharp jumps between smooth stretches.
            if (y < h / 3) {
                img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                        static_cast<std::uint8_t>(x + y)});
            } else if (y < 2 * h / 3 && x > w / 2) {
                // Red stays within 100 to 107 while blue takes the full range, so the channels
                // compress differently. The braces matter: they fix the order of the two rng()
                // calls from left to right, which a plain function call would not.
                img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(rng() % 8 + 100), 20,
                                        static_cast<std::uint8_t>(rng())});
            } else if (x % 17 == 0) {
                img.set_pixel(x, y, Rgb{0, 0, 0});
            }
        }
    }
    return img;
}

// Provides the folder that path(), dir_ and entries() refer to. Several tests compare entries()
// with an exact list, so the folder must be empty when a test starts.
class ExportFiles : public testing::FolderTest {};

TEST_F(ExportFiles, PngIsLosslessAndWellFormed) {
    // Sizes: one pixel, one row, one column, and an image of many deflate bands.
    const RgbImage images[] = {noise_image(1, 1, 1), noise_image(257, 1, 2), noise_image(1, 300, 3),
                               mixed_image(1000, 2500), noise_image(700, 1100, 4)};
    for (const RgbImage& img : images) {
        // The same name is used on each pass, so from the second image on the write also has to
        // replace an existing file.
        const std::string p = path("figure.png");
        write_figure_file(img, p);
        EXPECT_TRUE(testing::decode_png_strict(testing::read_bytes(p)) == img)
            << img.width() << "x" << img.height();
    }
}

TEST_F(ExportFiles, PngOfFlatFiguresStaysSmall) {
    // A white figure with lines: the file must reflect how little it holds.
    RgbImage img(2000, 2000, Rgb{255, 255, 255});
    // Draws five black rows and five black columns, at 0, 400, 800, 1200 and 1600.
    for (int k = 0; k < 2000; k += 400)
        for (int t = 0; t < 2000; ++t) {
            img.set_pixel(k, t, Rgb{0, 0, 0});
            img.set_pixel(t, k, Rgb{0, 0, 0});
        }
    const std::string p = path("flat.PNG");
    write_figure_file(img, p);
    // The raw pixels take 2000 * 2000 * 3 = 12,000,000 bytes, so the limit asks for a ratio of at
    // least 300 to 1. Stored or poorly filtered data would exceed it.
    EXPECT_LT(fs::file_size(p), 40000u);
    EXPECT_TRUE(testing::decode_png_strict(testing::read_bytes(p)) == img);
}

TEST_F(ExportFiles, TiffIsLzwLosslessAndWellFormed) {
    const RgbImage images[] = {noise_image(1, 1, 5), mixed_image(301, 203), noise_image(640, 900, 6),
                               mixed_image(1500, 1200)};
    for (const RgbImage& img : images) {
        const std::string p = path("figure.TIF");
        write_figure_file(img, p);
        const Bytes bytes = testing::read_bytes(p);
        // Little-endian classic TIFF, and the Compression tag (259, SHORT, 1) holds 5.
        ASSERT_GE(bytes.size(), 8u);
        // The low byte of the version number comes first in a little-endian file. Classic TIFF has
        // 42 here and BigTIFF has 43.
        EXPECT_EQ(bytes[2], 42);
        const testing::TiffFile t = testing::read_tiff_strict(bytes);
        EXPECT_FALSE(t.big);
        EXPECT_EQ(t.tags.at(259), std::vector<std::uint64_t>{5});
        // Three samples of 8 bits each (tags 258 and 277), with photometric value 2 for RGB.
        EXPECT_EQ(t.tags.at(258), (std::vector<std::uint64_t>{8, 8, 8}));
        EXPECT_EQ(t.tags.at(262), std::vector<std::uint64_t>{2});
        EXPECT_EQ(t.tags.at(277), std::vector<std::uint64_t>{3});
        EXPECT_TRUE(t.image == img) << img.width() << "x" << img.height();
    }
}

TEST_F(ExportFiles, TiffWithoutPredictorAndAsBigTiff) {
    const RgbImage img = mixed_image(513, 700);
    struct Case {
        bool predictor;
        bool big;
    };
    // Covers the combinations that the default options do not reach. Forcing BigTIFF lets a small
    // image exercise the 64-bit layout, which is otherwise needed only for files past the 4 GiB
    // reach of classic offsets.
    for (const Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        const std::string p = path("figure.tif");
        TiffOptions options;
        options.horizontal_predictor = c.predictor;
        options.force_bigtiff = c.big;
        // A row takes 513 * 3 = 1539 bytes, so a strip of 20000 bytes holds about a dozen rows.
        // The 700 rows then need well over ten strips, which the count of strip offsets (tag 273)
        // confirms below.
        options.strip_bytes = 20000;
        write_file_atomically(p, [&](std::FILE* f) { write_tiff(img, f, options); });
        const testing::TiffFile t = testing::read_tiff_strict(testing::read_bytes(p));
        EXPECT_EQ(t.big, c.big);
        // The predictor tag must be there exactly when differencing was applied. A reader adds the
        // differences back only if it sees the tag, so a mismatch would garble the pixels.
        EXPECT_EQ(t.tags.count(317), c.predictor ? 1u : 0u);
        EXPECT_GT(t.tags.at(273).size(), 10u);
        EXPECT_TRUE(t.image == img);
    }
}

// The image library's own readers (libtiff, libpng, libjpeg behind libvips) must read what
// we write exactly as our test readers do.
TEST_F(ExportFiles, ImageLibraryReadsEveryFormatBack) {
    const RgbImage img = mixed_image(900, 700);
    // These formats are lossless, so the pixels can be compared for equality. The two TIFF names
    // also check that both the short and the long suffix work, in either letter case.
    for (const char* name : {"f.png", "f.tif", "f.TIFF"}) {
        write_figure_file(img, path(name));
        EXPECT_TRUE(decode_image(path(name)) == img) << name;
    }
    TiffOptions big;
    big.force_bigtiff = true;
    write_file_atomically(path("big.tif"), [&](std::FILE* f) { write_tiff(img, f, big); });
    EXPECT_TRUE(decode_image(path("big.tif")) == img);
}

TEST_F(ExportFiles, JpegIsCloseToTheSource) {
    RgbImage img(320, 240);
    // A smooth ramp loses little in JPEG, which is what makes a tight limit on the error possible.
    // The scaling takes x from 0 to 319 onto 0 to 255, and y from 0 to 239 onto the same range.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 255 / 319),
                                    static_cast<std::uint8_t>(y * 255 / 239), 90});
    for (const char* name : {"f.jpg", "f.JPEG"}) {
        write_figure_file(img, path(name));
        const Bytes bytes = testing::read_bytes(path(name));
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        const RgbImage back = decode_image(path(name));
        // The size must match before the loop below, which indexes both images by the byte count
        // of the source.
        ASSERT_EQ(back.width(), 320);
        ASSERT_EQ(back.height(), 240);
        double err = 0;
        // Both bytes are promoted to int before the subtraction, so a negative difference is kept
        // and abs gives its true size. The result is the mean error per colour byte.
        for (std::size_t i = 0; i < img.byte_size(); ++i) err += std::abs(back.data()[i] - img.data()[i]);
        EXPECT_LT(err / static_cast<double>(img.byte_size()), 1.5) << name;
    }
}

// Although JPEG is lossy, the comparison can be exact: restart markers change only how the
// coefficients are coded, not their values. The bands must therefore be cut on block boundaries
// and share the tables of the whole encoding.
TEST_F(ExportFiles, BandedJpegDecodesExactlyAsOneWholeEncoding) {
    struct Case {
        int w, h, band_rows;
        bool grey;
    };
    // Sizes that do and do not divide into bands and 8-pixel blocks, colour and grey.
    for (const Case c : {Case{200, 150, 16, false}, Case{333, 129, 32, false}, Case{64, 64, 48, false},
                         Case{90, 40, 16, false}, Case{97, 130, 32, true}, Case{16, 200, 16, false},
                         Case{1001, 77, 16, true}}) {
        RgbImage img = mixed_image(c.w, c.h);
        if (c.grey) {
            // Copies red into green and blue. The image keeps three channels and is grey only by
            // its values.
            for (std::size_t i = 0; i + 2 < img.byte_size(); i += 3) {
                img.data()[i + 1] = img.data()[i + 2] = img.data()[i];
            }
        }
        const std::vector<std::uint8_t> whole = encode_jpeg(img, 95);
        const std::vector<std::uint8_t> banded = encode_jpeg_banded(img, 95, c.band_rows);
        write_file_atomically(path("whole.jpg"), std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size()));
        write_file_atomically(path("banded.jpg"), std::string_view(reinterpret_cast<const char*>(banded.data()), banded.size()));
        // Restart markers join the bands: a DRI segment is present.
        const std::uint8_t dri[] = {0xFF, 0xDD};
        // The pair cannot come from the coded picture data, where 0xFF is followed by 0x00 or by a
        // restart marker from 0xD0 to 0xD7.
        const bool has_dri =
            std::search(banded.begin(), banded.end(), std::begin(dri), std::end(dri)) != banded.end();
        EXPECT_TRUE(has_dri) << c.w << "x" << c.h;
        // The same bands streamed to a file from their rows.
        write_file_atomically(path("streamed.jpg"),
                              [&](std::FILE* f) { write_jpeg(rows_of(img), 95, f, c.band_rows); });
        const RgbImage a = decode_image(path("whole.jpg"));
        const RgbImage b = decode_image(path("banded.jpg"));
        EXPECT_TRUE(a == b) << c.w << "x" << c.h << " bands of " << c.band_rows;
        EXPECT_TRUE(a == decode_image(path("streamed.jpg"))) << c.w << "x" << c.h << " streamed";
    }
}

// Another program's readers (the Python imaging library, when installed) give exactly the
// pixels we wrote, and for JPEG those of our own decoder, bands and restart markers included.
TEST_F(ExportFiles, PythonImagingLibraryReadsEveryFormatBack) {
    // The exit status is not zero when the interpreter is absent or the import fails, and the test
    // is skipped in both cases.
    if (std::system("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the Python imaging library is not installed";
    }
    // Runs Python on the file and collects the raw RGB bytes from its standard output. The name is
    // put in single quotes so that the shell takes blanks in it literally.
    const auto read_with_pil = [](const std::string& file) {
        const std::string command =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
            file + "'";
        std::FILE* p = ::popen(command.c_str(), "r");
        Bytes out;
        if (p == nullptr) return out;
        std::uint8_t buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        // A failed script may already have printed some pixels. Dropping them turns the failure
        // into an empty result, which the size check in the loop below reports.
        if (::pclose(p) != 0) out.clear();
        return out;
    };
    struct Case {
        int w, h;
        bool grey;
    };
    // The 1100 rows make 69 bands of 16. Restart markers are numbered 0 to 7 and then start again,
    // so this case goes round that cycle several times.
    for (const Case c : {Case{333, 257, false}, Case{17, 1100, true}, Case{1500, 40, false}}) {
        RgbImage img = mixed_image(c.w, c.h);
        if (c.grey) {
            for (std::size_t i = 0; i + 2 < img.byte_size(); i += 3) {
                img.data()[i + 1] = img.data()[i + 2] = img.data()[i];
            }
        }
        for (const char* name : {"f.png", "f.tif", "f.jpg", "bands.jpg"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
            const std::string p = path(name);
            // This name only selects the direct call with 16-row bands; the other names go through
            // write_figure_file.
            if (std::string(name) == "bands.jpg") {
                write_file_atomically(p, [&](std::FILE* f) { write_jpeg(rows_of(img), 95, f, 16, 300); });
            } else {
                write_figure_file(img, p, 300);
            }
            const bool jpeg = std::string(name).ends_with(".jpg");
            // JPEG does not return the source pixels, so the expected ones come from our own
            // decoder. The lossless formats are held to the image itself.
            const RgbImage want = jpeg ? decode_image(p) : img;
            const Bytes got = read_with_pil(p);
            ASSERT_EQ(got.size(), want.byte_size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.data()));
        }
    }
}

// Every format records the DPI as its print resolution and carries no other metadata.
TEST_F(ExportFiles, DpiIsRecordedInEveryFormat) {
    const RgbImage img = mixed_image(97, 61);
    for (const int dpi : {1, 72, 300, 600, 10000}) {
        SCOPED_TRACE(dpi);
        {
            const std::string p = path("f.png");
            write_figure_file(img, p, dpi);
            const Bytes f = testing::read_bytes(p);
            EXPECT_TRUE(testing::decode_png_strict(f) == img);
            std::vector<std::string> chunks;
            std::optional<Bytes> phys;
            // Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte
            // type, the data and a 4-byte checksum, so the step is 12 plus the length, which
            // covers the data alone.
            for (std::size_t pos = 8; pos + 12 <= f.size();) {
                const std::uint32_t len = testing::be32(&f[pos]);
                const std::string type(f.begin() + static_cast<long>(pos) + 4,
                                       f.begin() + static_cast<long>(pos) + 8);
                // Neighbouring chunks of one type count once, so the expected list holds however
                // many IDAT chunks the writer makes. It also fixes the order: pHYs has to come
                // before the image data.
                if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
                if (type == "pHYs") phys = Bytes(&f[pos + 8], &f[pos + 8] + len);
                pos += 12 + len;
            }
            EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
            ASSERT_TRUE(phys && phys->size() == 9);
            const std::uint32_t ppm_x = testing::be32(phys->data());
            const std::uint32_t ppm_y = testing::be32(phys->data() + 4);
            EXPECT_EQ(ppm_x, ppm_y);
            EXPECT_EQ((*phys)[8], 1) << "unit: metre";
            // PNG stores whole pixels per metre, so the DPI is recovered by rounding. 300 DPI is
            // 11811.02 per metre, stored as 11811, which gives 299.9994 and rounds to 300. Even 1
            // DPI survives: 39 * 0.0254 = 0.99.
            EXPECT_EQ(std::lround(ppm_x * 0.0254), dpi);
        }
        {
            const std::string p = path("f.tif");
            write_figure_file(img, p, dpi);
            const testing::TiffFile t = testing::read_tiff_strict(testing::read_bytes(p));
            EXPECT_TRUE(t.image == img);
            // A TIFF rational is two 32-bit numbers, numerator first. Read as one little-endian
            // 64-bit value, the DPI lies in the low half and the denominator 1 in the high half,
            // so 300 stands for 300/1.
            const std::uint64_t rational = (std::uint64_t{1} << 32) | static_cast<std::uint64_t>(dpi);
            EXPECT_EQ(t.tags.at(282), std::vector<std::uint64_t>{rational});
            EXPECT_EQ(t.tags.at(283), std::vector<std::uint64_t>{rational});
            EXPECT_EQ(t.tags.at(296), std::vector<std::uint64_t>{2}) << "inch";
            // Tags for a description, software, date, XMP, Exif or colour profile must not appear.
            for (const int tag : {270, 305, 306, 700, 34377, 34665, 34675}) EXPECT_EQ(t.tags.count(tag), 0u) << tag;
        }
        {
            const std::string p = path("f.jpg");
            write_figure_file(img, p, dpi);
            const Bytes f = testing::read_bytes(p);
            // The start marker takes 2 bytes and the JFIF segment 18, so the fixed offsets read
            // below lie within the file.
            ASSERT_GE(f.size(), 20u);
            EXPECT_EQ(f[2], 0xFF);
            EXPECT_EQ(f[3], 0xE0);
            EXPECT_EQ(std::string(f.begin() + 6, f.begin() + 10), "JFIF");
            EXPECT_EQ(f[13], 1) << "dots per inch";
            // The density is a 16-bit big-endian number: 10000 is stored as 39 and 16, since 39 *
            // 256 + 16 = 10000.
            EXPECT_EQ(f[14] * 256 + f[15], dpi);
            EXPECT_EQ(f[16] * 256 + f[17], dpi);
            // Markers up to the image data: no APP1 (Exif, XMP) or any APPn but the JFIF one.
            for (std::size_t pos = 2; pos + 4 <= f.size() && f[pos] == 0xFF && f[pos + 1] != 0xDA;) {
                const int marker = f[pos + 1];
                if (marker >= 0xE1 && marker <= 0xEF) ADD_FAILURE() << "APP" << (marker - 0xE0);
                // The stored length counts its own two bytes but not the marker, hence the extra
                // 2. A JFIF segment of length 16 at offset 2 leads to offset 20. The walk ends at
                // 0xDA, because coded data after it has no lengths to follow.
                pos += 2 + static_cast<std::size_t>(f[pos + 2] * 256 + f[pos + 3]);
            }
            EXPECT_EQ(decode_image(p).width(), 97);
        }
    }
}

TEST(LzwEncoder, EmitsReadableCodesAcrossWidthChangesAndClears) {
    // Random bytes fill the table fast (many Clears); runs give long strings and the
    // new-string-equals-next-code case.
    std::mt19937 rng(11);
    // The first inputs are the small extremes: nothing at all, one byte, and one long run of a
    // single value.
    std::vector<Bytes> inputs = {{}, {42}, Bytes(100000, 7)};
    Bytes random(300000);
    // About one byte in five covers the full range and the others are 0, 1 or 2, so short repeats
    // mix with strings the table has not seen.
    for (auto& b : random) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : rng() % 3);
    inputs.push_back(random);
    Bytes all(256 * 40);
    // Since 37 is odd, each block of 256 bytes holds each value once, and i / 256 shifts the
    // values by one from block to block. Repeated pairs therefore come back in other places.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    inputs.push_back(all);
    for (const Bytes& in : inputs) {
        Bytes out;
        lzw_encode_tiff(in.data(), in.size(), out);
        ASSERT_GE(out.size(), 2u);
        // Codes are packed from the highest bit down. 256 in nine bits is 1 0000 0000, so its
        // first eight bits give 0x80. Even empty input has to start this way.
        EXPECT_EQ(out[0], 0x80);  // Clear (256) as the first 9-bit code
        EXPECT_EQ(testing::lzw_decode_tiff(out.data(), out.size()), in) << in.size();
    }
}

// The encoder caches runs of one byte value and works on pieces of a strip; its bytes must
// be those of a plain greedy encoder for every input: runs just below, at and above the length
// that takes the cached path, runs at the very end, runs of alternating values, runs across
// table resets, and pictures as the predictor makes them.
TEST(LzwEncoder, SameBytesAsAPlainGreedyEncoder) {
    std::mt19937 rng(5);
    // Returns n bytes from 0 to spread - 1. A small spread makes chance repeats likely, while 256
    // covers the full range.
    const auto noise = [&](std::size_t n, unsigned spread) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng() % spread);
        return b;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes in;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {9}},
        {"nine equal", Bytes(9, 0)},
        {"ten equal", Bytes(10, 0)},
        {"run ending the input", join({noise(50, 256), Bytes(30, 4)})},
    };
    for (const std::size_t run : {7, 8, 9, 10, 17, 300, 5000}) {
        Bytes in;
        // The noise takes values 0 to 3 and may itself begin or end with zeros, so some runs come
        // out longer than the length asked for. Its random length makes the runs start at
        // differing table states.
        for (int k = 0; k < 40; ++k) in = join({in, noise(1 + rng() % 20, 4), Bytes(run, 0)});
        cases.push_back({"runs of equal lengths", in});
    }
    {
        // White rows under the predictor (255 255 255 then zeros) between noisy rows, and runs
        // of two values taking turns, so that the cached chain changes value.
        Bytes in;
        // The last two runs grow with k, from 40 and 41 bytes to 99 and 100, so the switch between
        // the two values falls at a different point each time.
        for (int k = 0; k < 60; ++k) {
            in = join({in, Bytes{255, 255, 255}, Bytes(2400, 0), noise(300, 256),
                       Bytes(40 + k, 255), Bytes(41 + k, 0)});
        }
        cases.push_back({"background rows", in});
    }
    // A run long enough to fill the table by itself, then one that outlives a reset.
    cases.push_back({"run filling the table", Bytes(8'000'000, 0)});
    // In a run each code covers one byte more than the code before it, so the 8,000,000 zeros
    // above use up a 12-bit table after roughly 7.4 million bytes. Here noise comes before each
    // run, so the run begins with a table that already holds other strings.
    cases.push_back({"runs across resets", join({noise(20000, 256), Bytes(3'000'000, 7), noise(9000, 256),
                                                 Bytes(5'000'000, 7), noise(100, 256)})});
    {
        const RgbImage p = testing::photo(700, 40, 3);
        Bytes in(p.data(), p.data() + p.byte_size());
        // Going backwards keeps the left neighbour at its original value until it has been used.
        // Values 10, 13, 15 of one channel become 10, 3, 2; going forwards would subtract 3 from
        // 15. The whole image is treated as one row, so the differences carry on across row ends.
        for (std::size_t i = in.size() - 1; i >= 3; --i) in[i] = static_cast<std::uint8_t>(in[i] - in[i - 3]);
        cases.push_back({"predicted photograph", in});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        lzw_encode_tiff(c.in.data(), c.in.size(), out);
        const Bytes expected = testing::lzw_reference(c.in.data(), c.in.size());
        ASSERT_EQ(out.size(), expected.size()) << c.in.size();
        EXPECT_TRUE(out == expected) << c.in.size();
        // Decoding as well catches a mistake that the encoder and the reference might have in
        // common.
        EXPECT_EQ(testing::lzw_decode_tiff(out.data(), out.size()), c.in);
    }
}

// The strips of a TIFF file, predictor applied row by row, are each the plain encoding of their
// rows' differences: the writer's fused predictor and encoder change no byte.
TEST_F(ExportFiles, TiffStripsAreThePlainEncodingOfTheirRows) {
    RgbImage img = testing::photo(301, 90, 4);
    // The middle third is white, so with the predictor its rows become three bytes of 255 followed
    // by zeros. That puts long runs into the strips next to photographic rows.
    for (int y = 30; y < 60; ++y)
        for (int x = 0; x < img.width(); ++x) img.set_pixel(x, y, Rgb{255, 255, 255});
    for (const bool predictor : {true, false}) {
        SCOPED_TRACE(predictor);
        TiffOptions options;
        options.horizontal_predictor = predictor;
        // A strip holds exactly 7 rows. The 90 rows then make 13 strips, the last with only 6
        // rows, which is the count checked below.
        options.strip_bytes = img.stride() * 7;
        const std::string p = path("strips.tif");
        write_file_atomically(p, [&](std::FILE* f) { write_tiff(img, f, options); });
        const Bytes file = testing::read_bytes(p);
        const testing::TiffFile t = testing::read_tiff_strict(file);
        const std::vector<std::uint64_t>& offsets = t.tags.at(273);
        const std::vector<std::uint64_t>& counts = t.tags.at(279);
        ASSERT_EQ(offsets.size(), 13u);
        for (std::size_t s = 0; s < offsets.size(); ++s) {
            const int y0 = static_cast<int>(s) * 7;
            const int y1 = std::min(img.height(), y0 + 7);
            Bytes rows;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* r = img.row(y);
                // Rebuilds what the predictor should give. The first pixel of a row is kept as it
                // is, since differences start afresh there, and later bytes are taken from the
                // same channel one pixel to the left, modulo 256: 5 after 10 gives 251.
                for (std::size_t i = 0; i < img.stride(); ++i)
                    rows.push_back(predictor && i >= 3 ? static_cast<std::uint8_t>(r[i] - r[i - 3]) : r[i]);
            }
            const Bytes expected = testing::lzw_reference(rows.data(), rows.size());
            // Cuts out the strip by its offset and byte count, so a wrong entry in either tag also
            // shows up as a mismatch.
            const Bytes strip(file.begin() + static_cast<long>(offsets[s]),
                              file.begin() + static_cast<long>(offsets[s] + counts[s]));
            EXPECT_TRUE(strip == expected) << "strip " << s;
        }
    }
}

TEST_F(ExportFiles, UnknownSuffixIsRefusedWithoutWriting) {
    try {
        write_figure_file(noise_image(4, 4, 1), path("figure.bmp"));
        FAIL() << "no error";
    } catch (const WriteError& e) {
        // Being no input/output error, it is shown to the user with its own text, without the
        // folder advice.
        EXPECT_FALSE(e.io_error());
        EXPECT_NE(std::string(e.what()).find(".bmp"), std::string::npos);
    }
    EXPECT_TRUE(entries().empty());
}

// Large files are handed to the disk in parts while they are written; a patch written back
// behind those parts (as the TIFF writer does with its directory offset) must still land.
TEST_F(ExportFiles, LargeWritesWithAPatchBehindArriveWhole) {
    const std::string p = path("large.bin");
    std::string expected(20u << 20, '\0');
    // The multiplier scatters the values over the 20 MiB, so a part that is repeated, lost or put
    // in the wrong place makes the comparison fail.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file_atomically(p, [&](std::FILE* f) {
        // Writes six parts of 3 MiB and a last one of 2 MiB. A failed ASSERT leaves only this
        // lambda, so the checks after the write still run.
        for (std::size_t at = 0; at < expected.size(); at += 3u << 20) {
            const std::size_t n = std::min<std::size_t>(3u << 20, expected.size() - at);
            ASSERT_EQ(std::fwrite(expected.data() + at, 1, n, f), n);
        }
        // Pushes the buffered bytes out first, so the patch goes back into data that has already
        // left the stream.
        ASSERT_EQ(std::fflush(f), 0);
        ASSERT_EQ(::fseeko(f, 8, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite("PATCHED!", 1, 8, f), 8u);
        // Without this seek the tail would overwrite bytes 16 to 19, right after the patch, and
        // not extend the file.
        ASSERT_EQ(::fseeko(f, 0, SEEK_END), 0);
        EXPECT_EQ(::ftello(f), static_cast<off_t>(expected.size()));
        ASSERT_EQ(std::fwrite("tail", 1, 4, f), 4u);
    });
    expected.replace(8, 8, "PATCHED!");
    expected += "tail";
    std::ifstream in(p, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == expected) << "sizes " << written.size() << " and " << expected.size();
    EXPECT_EQ(entries(), std::vector<std::string>{"large.bin"});
}

TEST_F(ExportFiles, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string target = path("figure.png");
    {
        // The stream is a temporary that closes at the end of the statement, so the old content is
        // on disk before the size limit begins.
        std::ofstream(target) << "previous figure";
    }
    // Held in an optional so that the limit can end at a chosen point, before the folder is
    // inspected.
    std::optional<testing::FileSizeLimit> limit(std::in_place, 100000);
    const std::pair<const char*, const char*> cases[] = {
        {"figure.png", "PNG"}, {"figure.tif", "TIFF"}, {"figure.jpg", "JPEG"}};
    for (const auto& [name, format] : cases) {
        const std::string p = path(name);
        try {
            // The raw noise takes 600 * 600 * 3 = 1,080,000 bytes and barely compresses, so each
            // format runs into the limit of 100000 bytes partway through the file.
            write_figure_file(noise_image(600, 600, 9), p);
            ADD_FAILURE() << "no error for " << name;
        } catch (const WriteError& e) {
            EXPECT_EQ(e.errno_value(), EFBIG) << e.what();
            // EFBIG is not a permission error, so the message must reach the user without added
            // advice.
            EXPECT_EQ(export_error_message(e), e.what());
            // The message names the format being written and the system's reason.
            EXPECT_NE(std::string(e.what()).find(format), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
        }
    }
    limit.reset();

    // Only the file that was there before may remain: no partial TIFF or JPEG, and no temporary
    // file.
    EXPECT_EQ(entries(), std::vector<std::string>{"figure.png"});
    std::ifstream in(target);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "previous figure");
}

// Every file below `dir`, relative, sorted; links are listed, not followed.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    // By default the iterator does not enter linked folders, and its order is unspecified, hence
    // the sort. lexically_relative works on the text of the path, so a link is listed under its
    // own name and not its target's.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExportFiles, ReadOnlyTargetsAreKeptAndLinksAreWrittenThrough) {
    const RgbImage img = noise_image(20, 10, 3);
    const std::string permission =
        "Permission denied. Try saving to your Desktop or Documents folder, and avoid folders "
        "like Program Files or system-protected locations.";
    struct Case {
        const char* name;
        // Makes the files of the case in its folder; the export goes to "figure.png".
        std::function<void(const fs::path&)> arrange;
        // Where the figure must end up (relative), or empty when the export is refused.
        const char* written;
        int errno_value;
    };
    auto old_file = [](const fs::path& p, fs::perms mode) {
        std::ofstream(p) << "previous figure";
        fs::permissions(p, mode);
    };
    const Case cases[] = {
        {"file marked read-only",
         [&](const fs::path& d) { old_file(d / "figure.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
         "", EACCES},
        {"link to a read-only file",
         [&](const fs::path& d) {
             old_file(d / "real.png", fs::perms::owner_read);
             fs::create_symlink("real.png", d / "figure.png");
         },
         "", EACCES},
        {"link to an existing file",
         [&](const fs::path& d) {
             old_file(d / "real.png", fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink("real.png", d / "figure.png");
         },
         "real.png", 0},
        {"dangling link",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink(d / "sub" / "new.png", d / "figure.png");
         },
         "sub/new.png", 0},
        {"chain of relative links ending nowhere yet",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/middle.png", d / "figure.png");
             fs::create_symlink("end.png", d / "sub" / "middle.png");
         },
         "sub/end.png", 0},
        {"links in a loop",
         [](const fs::path& d) {
             fs::create_symlink("other.png", d / "figure.png");
             fs::create_symlink("figure.png", d / "other.png");
         },
         "", ELOOP},
        // Only a file is replaced by the figure.
        {"named pipe", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "figure.png").c_str(), 0600), 0); }, "",
         EEXIST},
        {"link to a named pipe",
         [](const fs::path& d) {
             ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", d / "figure.png");
         },
         "", EEXIST},
        {"socket",
         [](const fs::path& d) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             const std::string p = (d / "figure.png").string();
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             std::copy(p.begin(), p.end(), addr.sun_path);
             ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         "", EEXIST},
        {"folder",
         [](const fs::path& d) {
             fs::create_directory(d / "figure.png");
             std::ofstream(d / "figure.png" / "inside") << "previous figure";
         },
         "", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / "case";
        fs::create_directory(d);
        c.arrange(d);
        const std::vector<std::string> before = tree(d);
        const bool was_link = fs::is_symlink(d / "figure.png");
        std::error_code type_ec;
        const fs::file_type type_before = fs::status(d / "figure.png", type_ec).type();
        try {
            write_figure_file(img, (d / "figure.png").string());
            EXPECT_EQ(c.errno_value, 0) << "written although it must be refused";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.errno_value(), c.errno_value) << e.what();
            if (c.errno_value == EACCES) {
                EXPECT_EQ(export_error_message(e), permission);
            }
        }
        if (*c.written == '\0') {
            // Refused: every file as it was, no temporary file beside any of them.
            EXPECT_EQ(tree(d), before);
            EXPECT_EQ(fs::status(d / "figure.png", type_ec).type(), type_before);
            std::error_code ec;
            if (fs::is_regular_file(d / "figure.png", ec)) {
                std::ifstream in(d / "figure.png");
                std::string content;
                std::getline(in, content);
                EXPECT_EQ(content, "previous figure");
            }
        } else {
            EXPECT_EQ(fs::is_symlink(d / "figure.png"), was_link);
            EXPECT_TRUE(decode_image((d / c.written).string()) == img);
            std::vector<std::string> expected = before;
            if (std::find(expected.begin(), expected.end(), c.written) == expected.end())
                expected.push_back(c.written);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(tree(d), expected);
        }
        fs::permissions(d, fs::perms::owner_all);
        for (const auto& e : fs::recursive_directory_iterator(d))
            if (!fs::is_symlink(e.path())) fs::permissions(e.path(), fs::perms::owner_all);
        fs::remove_all(d);
    }
}

TEST_F(ExportFiles, UnwritableFolderGivesThePermissionText) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    const fs::path ro = dir_ / "locked";
    fs::create_directory(ro);
    // The folder can be entered and listed, but no file can be created in it, so the failure comes
    // from the folder and not from an existing target.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        write_figure_file(noise_image(8, 8, 1), (ro / "figure.png").string());
        FAIL() << "no error";
    } catch (const WriteError& e) {
        EXPECT_EQ(export_error_message(e),
                  "Permission denied. Try saving to your Desktop or Documents folder, and avoid "
                  "folders like Program Files or system-protected locations.");
    }
    fs::permissions(ro, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST_F(ExportFiles, MissingFolderFailsWithTheSystemReason) {
    try {
        write_figure_file(noise_image(8, 8, 1), path("no/such/figure.tif"));
        FAIL() << "no error";
    } catch (const WriteError& e) {
        // Missing folders are not created on the way. ENOENT is no permission error, so the
        // system's reason stays in the message shown to the user.
        EXPECT_EQ(e.errno_value(), ENOENT);
        EXPECT_NE(export_error_message(e).find("No such file or directory"), std::string::npos);
    }
}

}  // namespace
}  // namespace velkaro
