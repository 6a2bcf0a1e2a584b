#include "velkaro/image/codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ----- small writers for fixtures made at test time ------------------------------------------

void put16le(Bytes& b, std::uint32_t v) {
    // The cast keeps the low 8 bits, so only the low 16 bits of v are written and higher bits are
    // dropped: 0x12345 gives 0x45, 0x23.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& b, std::uint32_t v) {
    // The low half goes first, which makes the four bytes little-endian: 0x11223344 becomes 44 33
    // 22 11.
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void put32be(Bytes& b, std::uint32_t v) {
    // The shift count is signed so that the loop can end: after 0 it becomes -8, where an unsigned
    // count would wrap round.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one chunk: length, type, data, checksum. The type must hold at least four characters,
// and exactly four are copied, without a terminator.
void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32be(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers the type and the data but not the length, which is why both are gathered
    // in `body` first. A test that edits a header field later has to compute it again over the
    // same range.
    put32be(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of raw scanlines (filter byte 0 is added here). `rows` holds the samples, big-endian
// for 16-bit depth, exactly as the format stores them.
Bytes png_file(std::uint32_t w, std::uint32_t h, int colour_type, int depth, const Bytes& rows,
               const Bytes& plte = {}, const Bytes& trns = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    // After depth and colour type come the compression, filter and interlace methods, all 0, which
    // brings the header data to 13 bytes.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    // The palette has to come before its transparency table, and both before the pixel data; the
    // PNG format fixes this order.
    if (!plte.empty()) png_chunk(out, "PLTE", plte);
    if (!trns.empty()) png_chunk(out, "tRNS", trns);
    Bytes raw;
    // The row length is derived from the data, so `rows` must hold h rows of equal length. With
    // empty `rows` the loop adds nothing and the header still promises w x h pixels, which the
    // tests for oversized pictures use.
    const std::size_t row_len = h == 0 ? 0 : rows.size() / h;
    for (std::uint32_t y = 0; y < h && row_len > 0; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows.begin() + static_cast<long>(y * row_len),
                   rows.begin() + static_cast<long>((y + 1) * row_len));
    }
    // compressBound gives the worst-case size for the buffer. compress then stores the real length
    // in `len`, and the buffer is cut to it so that no unused bytes end up in the chunk.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(len);
    compress(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(len);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

// Describes a BMP as it is to be stored, valid or not; bmp_file copies the fields without checking
// them. The tests fill it by position, so the order of the fields is part of its use.
struct BmpLayout {
    // 40 is the plain header and 124 the V5 header. Above 40 the masks are stored inside the
    // header, otherwise behind it.
    std::uint32_t info_size = 40;
    int width = 0;
    int height = 0;  // negative: top-down
    int bpp = 24;
    // 0 is uncompressed, 1 and 2 are run-length coding for 8 and 4 bits, 3 means bit fields and 4
    // an embedded JPEG.
    std::uint32_t compression = 0;
    std::vector<std::array<std::uint8_t, 4>> palette;  // B, G, R, 0
    std::vector<std::uint32_t> masks;                  // R, G, B
    Bytes pixels;                                      // as stored, rows padded
};

// Assembles the parts separately and joins them last, because the file header at the front needs
// their sizes. The order is file header, info header, masks, palette, pixels.
Bytes bmp_file(const BmpLayout& s) {
    Bytes info;
    put32le(info, s.info_size);
    put32le(info, static_cast<std::uint32_t>(s.width));
    // A negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE and marks the rows
    // as top-down.
    put32le(info, static_cast<std::uint32_t>(s.height));
    put16le(info, 1);
    put16le(info, static_cast<std::uint32_t>(s.bpp));
    put32le(info, s.compression);
    put32le(info, static_cast<std::uint32_t>(s.pixels.size()));
    put32le(info, 2835);
    put32le(info, 2835);
    put32le(info, static_cast<std::uint32_t>(s.palette.size()));
    put32le(info, 0);
    Bytes extra;  // masks after a 40-byte header
    if (s.info_size > 40) {
        // Four masks are written even when three are given; the missing fourth, for alpha, becomes
        // 0. This takes the header to 56 bytes, and the resize pads it with zeros to its declared
        // size.
        for (std::size_t i = 0; i < 4; ++i) put32le(info, i < s.masks.size() ? s.masks[i] : 0);
        info.resize(s.info_size, 0);
    } else {
        for (std::uint32_t m : s.masks) put32le(extra, m);
    }
    Bytes pal;
    for (const auto& e : s.palette) pal.insert(pal.end(), e.begin(), e.end());
    // The file header takes 14 bytes. A plain 24-bit file therefore has its pixels at 14 + 40 =
    // 54, and six palette entries of 4 bytes move them to 78.
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + extra.size() + pal.size());
    Bytes out = {'B', 'M'};
    put32le(out, offset + static_cast<std::uint32_t>(s.pixels.size()));
    put32le(out, 0);
    put32le(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), pal.begin(), pal.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// A GIF of solid frames of one palette index each; LZW codes stay 9 bits wide by sending a
// clear code often, which every decoder accepts.
Bytes gif_file(int w, int h, const std::vector<Rgb>& palette, const std::vector<int>& frame_index) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(out, static_cast<std::uint32_t>(w));
    put16le(out, static_cast<std::uint32_t>(h));
    out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 entries
    for (int i = 0; i < 256; ++i) {
        // The header announces 256 entries, so a shorter palette is filled up with default
        // colours; otherwise the decoder would read the first frame's bytes as colours.
        const Rgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : Rgb{};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    for (const int index : frame_index) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0});  // graphic control: keep, 0.1 s
        out.push_back(0x2C);
        // One 32-bit zero stands for two 16-bit fields, the left and top position of the frame.
        put32le(out, 0);
        put16le(out, static_cast<std::uint32_t>(w));
        put16le(out, static_cast<std::uint32_t>(h));
        out.push_back(0);
        out.push_back(8);  // minimum code size
        Bytes data;
        std::uint32_t acc = 0;
        int bits = 0;
        // Packs 9-bit codes with the lowest bit first and moves out whole bytes as they fill. The
        // codes 256 and 1 give the bytes 0x00 and 0x03 and leave two bits in `acc` for the next
        // code.
        auto code = [&](std::uint32_t c) {
            acc |= c << bits;
            bits += 9;
            while (bits >= 8) {
                data.push_back(static_cast<std::uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            // The decoder adds a table entry for nearly every code and switches to 10 bits when
            // the table reaches 512 entries. A clear code before every 100 pixels sets the table
            // back to 258, far below that limit.
            if (i % 100 == 0) code(256);
            code(static_cast<std::uint32_t>(index));
        }
        code(257);
        // The last code seldom ends on a byte boundary, so the remaining bits go out in one more
        // byte with zeros above them.
        if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
        // GIF data is stored in blocks led by a one-byte length, hence at most 255 bytes each: 600
        // bytes become blocks of 255, 255 and 90. A length of 0 then ends the frame's data.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// Colour blocks of 8 x 8 px, so that lossy formats keep them nearly exact.
Rgb block_colour(int x, int y) {
    static const Rgb colours[] = {{200, 40, 40}, {40, 160, 60}, {50, 70, 190}, {128, 128, 128},
                                  {230, 210, 90}, {20, 20, 20}, {240, 240, 240}, {150, 90, 160}};
    // One block to the right moves one colour on, one block down moves three, so neighbours differ
    // in both directions. Pixel (8, 8) gives 1 + 3 = 4, the colour {230, 210, 90}.
    return colours[((x / 8) + 3 * (y / 8)) % 8];
}

Bytes rgb_rows(int w, int h) {
    Bytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = block_colour(x, y);
            b.insert(b.end(), {c.r, c.g, c.b});
        }
    return b;
}

// Returns the largest difference in any single channel, so one bad pixel is enough to raise it.
// The loop takes its bounds from `img`; the dimensions themselves are not compared here.
int max_difference_to_blocks(const RgbImage& img) {
    int worst = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Rgb a = img.pixel(x, y), b = block_colour(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    return worst;
}

// Base fixture. Files are named relative to `dir_`, which is created anew for each test, so tests
// cannot see each other's files.
class Codec : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test and ahead of any decoding, so within one process it is called many
        // times with the same name.
        codec_init("image_tests");
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal. Afterwards it holds the real directory name.
        char pattern[] = "/tmp/velkaro-codec-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overloads report problems without throwing, so cleaning up cannot turn a
        // finished test into a failure.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        // A new file each time: truncating a written file makes the file system flush it.
        std::error_code ec;
        fs::remove(path, ec);
        // The stream is a temporary that is closed at the end of the statement, so the bytes are
        // in the file before the path is returned and opened by the decoder.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Converts with the libvips command line tool; false when it is not installed.
    bool vips_convert(const std::string& args) {
        // Asks the shell for the tool first. A conversion that runs and fails gives false as well,
        // so callers cannot tell a missing tool from an unsupported option.
        if (std::system("command -v vips >/dev/null 2>&1") != 0) return false;
        // Changing into the directory first lets `args` use bare file names. The string goes
        // through the shell unquoted, so names with spaces would be split.
        const std::string cmd = "cd '" + dir_.string() + "' && vips " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // For files that must be refused. Only ImageError is caught; any other exception leaves the
    // function and fails the test.
    std::string error_of(const std::string& path) {
        try {
            decode_image(path);
        } catch (const ImageError& e) {
            return e.what();
        }
        // Records the failure but lets the test go on. The empty string returned then also fails
        // the callers' search for a reason or a path.
        ADD_FAILURE() << "decoded without error: " << path;
        return {};
    }

    fs::path dir_;
};

TEST_F(Codec, PngColourTypesBecomeRgbWithAlphaDropped) {
    const int w = 24, h = 16;
    const Bytes rgb = rgb_rows(w, h);
    Bytes grey, grey16, grey_alpha, rgba, rgb16;
    // Steps through the pixels three bytes at a time. The grey variants take the green sample, so
    // the expected grey values can be read from block_colour again.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        grey.push_back(rgb[i + 1]);
        // High byte first, as PNG stores it: a green value of 40 becomes 40 * 256 + 0xC0 = 10432.
        // The low byte is not zero, so losing it would show.
        grey16.insert(grey16.end(), {rgb[i + 1], 0xC0});
        grey_alpha.insert(grey_alpha.end(), {rgb[i + 1], static_cast<std::uint8_t>(i % 256)});
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0});  // fully transparent
        for (int c = 0; c < 3; ++c) rgb16.insert(rgb16.end(), {rgb[i + c], 0x7F});
    }
    // Palette: the eight block colours, each with its own transparency.
    Bytes plte, trns, indices;
    // The first row of blocks runs through colours 0 to 7 in order, so palette entry i equals
    // colour i, and the pixel indices can use the formula of block_colour. The transparency goes
    // from 0 to 210 and must have no effect.
    for (int i = 0; i < 8; ++i) {
        const Rgb c = block_colour(8 * i, 0);
        plte.insert(plte.end(), {c.r, c.g, c.b});
        trns.push_back(static_cast<std::uint8_t>(i * 30));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) indices.push_back(static_cast<std::uint8_t>(((x / 8) + 3 * (y / 8)) % 8));

    const RgbImage from_rgb = decode_image(write("rgb.png", png_file(w, h, 2, 8, rgb)));
    // This result is checked against the known colours first, since the RGBA and palette pictures
    // are then compared with it.
    EXPECT_EQ(max_difference_to_blocks(from_rgb), 0);
    EXPECT_EQ(decode_image(write("rgba.png", png_file(w, h, 6, 8, rgba))), from_rgb);
    EXPECT_EQ(decode_image(write("palette.png", png_file(w, h, 3, 8, indices, plte, trns))), from_rgb);

    const RgbImage g = decode_image(write("grey.png", png_file(w, h, 0, 8, grey)));
    const RgbImage ga = decode_image(write("grey_alpha.png", png_file(w, h, 4, 8, grey_alpha)));
    ASSERT_EQ(g.width(), w);
    EXPECT_EQ(ga, g);
    // 16-bit samples are data: kept whole, and shown through the automatic window.
    const std::tuple<const char*, Bytes, int, int> deep[] = {
        {"rgb16.png", png_file(w, h, 2, 16, rgb16), 3, 0x7F}, {"grey16.png", png_file(w, h, 0, 16, grey16), 1, 0xC0}};
    for (const auto& [name, bytes, channels, low] : deep) {
        const std::string path = write(name, bytes);
        const ImageInfo info = read_image_info(path);
        // A 16-bit file must not be classed as a ready picture; its samples are read as planes
        // instead.
        ASSERT_FALSE(info.picture) << name;
        ASSERT_EQ(info.layout.channels, channels) << name;
        const PlaneSet planes = read_planes(path, info, 0, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = block_colour(x, y);
                // Channel 0 is red in the colour file and green in the grey one. A red of 200 with
                // the low byte 0x7F must come back as 200 * 256 + 127 = 51327.
                ASSERT_EQ(planes.channels[0].value(x, y), (channels == 3 ? c.r : c.g) * 256 + low) << name;
            }
        // Decoding directly has to give the same picture as reading the planes and mapping them
        // with the default display, so the two routes cannot drift apart.
        EXPECT_EQ(decode_image(path), map_planes(planes.channels, default_display_of(info, planes))) << name;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = block_colour(x, y).g;
            ASSERT_EQ(g.pixel(x, y), (Rgb{v, v, v})) << x << "," << y;
        }
}

// Colour type 6 with alpha 0. Blending with a background or multiplying by alpha would change the
// colour, and both would be caught here.
TEST_F(Codec, TransparentPixelKeepsItsColour) {
    const RgbImage img = decode_image(write("t.png", png_file(1, 1, 6, 8, {200, 10, 10, 0})));
    ASSERT_EQ(img.width(), 1);
    EXPECT_EQ(img.pixel(0, 0), (Rgb{200, 10, 10}));
}

TEST_F(Codec, FormatIsChosenByContentNotName) {
    const Bytes png = png_file(24, 16, 2, 8, rgb_rows(24, 16));
    EXPECT_EQ(max_difference_to_blocks(decode_image(write("really_a_png.jpg", png))), 0);
    EXPECT_EQ(max_difference_to_blocks(decode_image(write("no_suffix", png))), 0);
}

TEST_F(Codec, FormatsWrittenByTheImageLibrary) {
    const int w = 32, h = 24;
    write("src.png", png_file(w, h, 2, 8, rgb_rows(w, h)));
    Bytes rgb16;
    // Repeating the byte multiplies the value by 257, so 200 becomes 51400 and 255 becomes 65535,
    // the full 16-bit range.
    for (std::uint8_t v : rgb_rows(w, h)) rgb16.insert(rgb16.end(), {v, v});
    write("src16.png", png_file(w, h, 2, 16, rgb16));
    // The first conversion doubles as a probe for the tool. Once it has worked, a later conversion
    // that fails is an error and no longer a reason to skip.
    if (!vips_convert("copy src.png a.jpg[Q=95]")) GTEST_SKIP() << "the vips command line tool is missing";

    struct Case {
        const char* command;
        const char* file;
        // Largest difference allowed in any channel; 0 for the lossless routes.
        int tolerance;
    };
    // The order matters: cmyk_plain.jpg is made from cmyk_profile.jpg, which the case before it
    // writes.
    const Case cases[] = {
        {"copy src.png a.jpg[Q=95]", "a.jpg", 8},
        {"copy src.png a.tif[compression=lzw]", "a.tif", 0},
        // Through CMYK the saturated blue leaves the gamut and comes back duller.
        {"icc_transform src.png cmyk_profile.jpg cmyk", "cmyk_profile.jpg", 45},
        {"copy cmyk_profile.jpg cmyk_plain.jpg[strip]", "cmyk_plain.jpg", 45},
        {"copy src.png a.gif", "a.gif", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vips_convert(c.command)) << c.command;
        const RgbImage img = decode_image((dir_ / c.file).string());
        ASSERT_EQ(img.width(), w) << c.file;
        ASSERT_EQ(img.height(), h) << c.file;
        EXPECT_LE(max_difference_to_blocks(img), c.tolerance) << c.file;
    }
    // A 16-bit TIFF keeps every bit of its samples.
    ASSERT_TRUE(vips_convert("copy src16.png a16.tif"));
    const std::string a16 = (dir_ / "a16.tif").string();
    const PlaneSet planes = read_planes(a16, read_image_info(a16), 0, 0);
    ASSERT_EQ(planes.channels.size(), 3u);
    // Plane 2 is blue. The source repeated each byte, so a blue of 40 must read back as 40 * 257 =
    // 10280; a detour through 8 bits in the reader is not assumed.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(planes.channels[2].value(x, y), block_colour(x, y).b * 257);
    // Without its profile, CMYK falls back to the generic profile, the one it was made with.
    EXPECT_EQ(decode_image((dir_ / "cmyk_plain.jpg").string()), decode_image((dir_ / "cmyk_profile.jpg").string()));
}

TEST_F(Codec, HeicWhenTheDecoderIsPresent) {
    // Reading and writing HEIC can be missing independently: this checks the loader, and the
    // failed conversion below stands for the encoder.
    if (!heif_available()) GTEST_SKIP() << "no HEIF loader";
    write("src.png", png_file(32, 32, 2, 8, rgb_rows(32, 32)));
    if (!vips_convert("copy src.png a.heic[Q=95]")) GTEST_SKIP() << "no HEIF encoder";
    const RgbImage img = decode_image((dir_ / "a.heic").string());
    ASSERT_EQ(img.width(), 32);
    EXPECT_LE(max_difference_to_blocks(img), 24);
}

TEST_F(Codec, GifGivesItsFirstFrame) {
    // The frames are solid red and solid blue, so taking the last frame or mixing the two would
    // show in the comparison below.
    const RgbImage img = decode_image(write("anim.gif", gif_file(10, 6, {{250, 0, 0}, {0, 0, 250}}, {0, 1})));
    ASSERT_EQ(img.width(), 10);
    ASSERT_EQ(img.height(), 6);
    EXPECT_EQ(img, RgbImage(10, 6, Rgb{250, 0, 0}));
}

// 3 x 2 pixels: top row red, green, blue; bottom row white, black, grey.
const Rgb kBmpPixels[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}};

TEST_F(Codec, BmpVariants) {
    // The entries follow the pixels of kBmpPixels row by row, in B, G, R order, so the palette
    // index of pixel (x, y) is simply 3 * y + x.
    const std::vector<std::array<std::uint8_t, 4>> palette = {
        {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {128, 128, 128, 0}};
    // Lays out the two rows in the order the file stores them. `put` appends one pixel and also
    // receives its number, which only the palette writer uses. `row_bytes` is the padded length, a
    // multiple of 4: three 24-bit pixels take 9 bytes and are padded to 12.
    auto rows = [](int row_bytes, const std::function<void(Bytes&, Rgb, int)>& put, bool bottom_up) {
        Bytes out;
        for (int r = 0; r < 2; ++r) {
            const int y = bottom_up ? 1 - r : r;
            Bytes row;
            for (int x = 0; x < 3; ++x) put(row, kBmpPixels[y][x], 3 * y + x);
            row.resize(static_cast<std::size_t>(row_bytes), 0);
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    };
    const auto bgr = [](Bytes& b, Rgb c, int) { b.insert(b.end(), {c.b, c.g, c.r}); };
    // The fourth byte is unused in these layouts. It is not zero here, so a decoder that let it
    // reach the colours would be noticed.
    const auto bgrx = [](Bytes& b, Rgb c, int) { b.insert(b.end(), {c.b, c.g, c.r, 0x55}); };
    const auto index8 = [](Bytes& b, Rgb, int i) { b.push_back(static_cast<std::uint8_t>(i)); };
    // Red and blue keep 5 bits and green 6. Grey 128 becomes 16, 32, 16, stored as 0x8410; 16 of
    // 31 is about 132 of 255, which explains the tolerance of 4.
    const auto rgb565 = [](Bytes& b, Rgb c, int) {
        const auto v = static_cast<std::uint32_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        put16le(b, v);
    };
    // The first two bytes hold the indices 3, 4, 5 and an unused nibble, then two bytes pad the
    // row to 4. The second group holds 0, 1, 2 for the top row.
    const Bytes nibbles = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};  // 4-bit indices, bottom row first
    // Bottom row as three runs, end of line, the top row as one literal (padded), end of bitmap.
    const Bytes rle8 = {1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};

    struct Case {
        const char* name;
        BmpLayout layout;
        int tolerance;  // 16-bit colours lose their low bits
    };
    // One picture in eight storage forms. In each entry the row length, the row order and the sign
    // of the height must agree with each other, since bmp_file does not check them.
    const std::vector<Case> cases = {
        {"24-bit", {40, 3, 2, 24, 0, {}, {}, rows(12, bgr, true)}, 0},
        {"24-bit top-down", {40, 3, -2, 24, 0, {}, {}, rows(12, bgr, false)}, 0},
        {"32-bit", {40, 3, 2, 32, 0, {}, {}, rows(12, bgrx, true)}, 0},
        {"32-bit V5 bit fields", {124, 3, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF}, rows(12, bgrx, true)}, 0},
        {"8-bit palette", {40, 3, 2, 8, 0, palette, {}, rows(4, index8, true)}, 0},
        {"4-bit palette", {40, 3, 2, 4, 0, palette, {}, nibbles}, 0},
        {"8-bit RLE", {40, 3, 2, 8, 1, palette, {}, rle8}, 0},
        {"16-bit 565 bit fields", {40, 3, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, rows(8, rgb565, true)}, 4},
    };
    for (const Case& c : cases) {
        const RgbImage img = decode_image(write(std::string(c.name) + ".bmp", bmp_file(c.layout)));
        ASSERT_EQ(img.width(), 3) << c.name;
        ASSERT_EQ(img.height(), 2) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const Rgb got = img.pixel(x, y), want = kBmpPixels[y][x];
                EXPECT_NEAR(got.r, want.r, c.tolerance) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.g, want.g, c.tolerance) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.b, want.b, c.tolerance) << c.name << " at " << x << "," << y;
            }
    }
}

TEST_F(Codec, DamagedBmpHeadersAndDataNeverCrash) {
    // Every field of small valid files, overwritten with hostile values: each decode must
    // either succeed or throw ImageError (run under the sanitizers to see the difference).
    const std::vector<std::array<std::uint8_t, 4>> palette(16, std::array<std::uint8_t, 4>{10, 20, 30, 0});
    // The two run-length seeds contain runs, literals, an end of line, a jump and an end of
    // bitmap, so the damage reaches each kind of code. The last seed covers top-down rows and
    // masks inside a long header.
    const std::vector<BmpLayout> seeds = {
        {40, 3, 2, 24, 0, {}, {}, Bytes(24, 7)},
        {40, 3, 2, 8, 1, palette, {}, {1, 3, 0, 4, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1}},
        {40, 5, 3, 4, 2, palette, {}, {4, 0x12, 0, 3, 0x45, 0x60, 0, 0, 0, 2, 1, 1, 0, 1}},
        {124, 3, -2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, Bytes(16, 0xAB)},
    };
    // Small counts, header sizes and the edges of signed and unsigned 16-bit and 32-bit numbers,
    // where sizes and offsets tend to overflow.
    const std::uint32_t hostile[] = {0, 1, 2, 3, 4, 6, 12, 40, 255, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    int decoded = 0, refused = 0;
    // Counts both outcomes. Another type of exception is not caught and ends the test as a
    // failure.
    const auto attempt = [&](const Bytes& bytes) {
        try {
            decode_image(write("fuzz.bmp", bytes));
            ++decoded;
        } catch (const ImageError&) {
            ++refused;
        }
    };
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const Bytes good = bmp_file(seeds[s]);
        // Whole 32-bit fields of the headers, then single bytes everywhere. The high bytes of
        // width and height are left out of the byte pass: they only make legal, huge images.
        for (std::size_t at = 2; at + 4 <= 14 + 40; at += 2) {
            for (const std::uint32_t v : hostile) {
                Bytes bad = good;
                // Writes v little-endian over four bytes. The position moves by 2, so 16-bit
                // fields and the borders between fields are hit too. It starts at 2 to leave the
                // BM signature whole, without which the file would not count as a BMP.
                for (std::size_t i = 0; i < 4; ++i) bad[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                attempt(bad);
            }
        }
        for (std::size_t at = 2; at < good.size(); ++at) {
            // Width lies in bytes 18 to 21 and height in 22 to 25, so these four are the upper
            // halves of both.
            if (at == 20 || at == 21 || at == 24 || at == 25) continue;
            for (const std::uint8_t v : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
                Bytes bad = good;
                bad[at] = v;
                attempt(bad);
            }
        }
        // And every truncation.
        for (std::size_t n = 2; n < good.size(); ++n) attempt(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    }
    // Guards the test itself: if all variants were refused, or all accepted, the loops above would
    // have exercised only one side of the decoder.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(Codec, FailuresGiveTheReason) {
    const Bytes png = png_file(24, 16, 2, 8, rgb_rows(24, 16));
    write("src.png", png);
    Bytes truncated_png(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // No rows are passed, so a file of a few dozen bytes claims 400,000,000 pixels and must be
    // refused for its size.
    Bytes huge_png = png_file(20000, 20000, 2, 8, {});
    BmpLayout bmp{40, 3, 2, 24, 0, {}, {}, Bytes(24, 0)};
    Bytes truncated_bmp = bmp_file(bmp);
    // Takes 5 of the 24 pixel bytes away, which leaves the headers whole and breaks only the data.
    truncated_bmp.resize(truncated_bmp.size() - 5);
    // The negative height means top-down; the message is still expected to give the size as 30000
    // x 30000.
    BmpLayout huge_bmp{40, 30000, -30000, 24, 0, {}, {}, Bytes(16, 0)};
    BmpLayout jpeg_bmp{40, 3, 2, 24, 4, {}, {}, Bytes(24, 0)};
    fs::create_directory(dir_ / "folder.png");

    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {(dir_ / "missing.png").string(), "No such file or directory"},
        {(dir_ / "folder.png").string(), "Is a directory"},
        {write("empty.png", {}), "empty"},
        {write("text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), "not a supported image"},
        {write("vector.png", Bytes{'<', 's', 'v', 'g', ' ', '/', '>'}), "not a supported image"},
        {write("truncated.png", truncated_png), "PNG"},
        {write("huge.png", huge_png), "20000 x 20000"},
        {write("truncated.bmp", truncated_bmp), "truncated"},
        {write("huge.bmp", bmp_file(huge_bmp)), "30000 x 30000"},
        {write("jpeg_inside.bmp", bmp_file(jpeg_bmp)), "unsupported BMP"},
    };
    // ISO media files: AVIF is not on the list; a HEIC brand goes to the HEIF decoder.
    const Bytes avif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0,
                        'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'};
    // The main brand is the general mif1, and heic appears only among the compatible brands, so
    // the choice of decoder cannot rest on the main brand alone.
    Bytes heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1', 0, 0, 0, 0,
                  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
    // Zero bytes follow the brand box, so the file is recognised as HEIC but holds nothing to
    // decode.
    heic.resize(200, 0);
    cases.push_back({write("photo.avif", avif), "not a supported image"});
    cases.push_back({write("broken.heic", heic), heif_available() ? "HEIC/HEIF data could not be decoded" : "HEIF decoder"});
    // An extra case that is added only when the tool can make the JPEG; without it the other cases
    // still run.
    if (vips_convert("copy src.png whole.jpg")) {
        std::ifstream in(dir_ / "whole.jpg", std::ios::binary);
        Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        jpeg.resize(jpeg.size() / 2);
        cases.push_back({write("truncated.jpg", jpeg), "JPEG"});
    }
    for (const Case& c : cases) {
        const std::string why = error_of(c.path);
        // Looks for a part of the message, so the wording around the reason may change without
        // breaking the test.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
        EXPECT_NE(why.find(c.path), std::string::npos) << "names the file: " << why;
    }
}

TEST_F(Codec, UnreadableFileIsRefused) {
    // File permissions do not stop root, so the decode would succeed and the test would fail for
    // the wrong reason.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = write("locked.png", png_file(2, 2, 2, 8, Bytes(12, 0)));
    // The mode is changed after writing, since write has to create and fill the file first.
    // Deleting it later needs rights on the directory only, so the clean-up still works.
    chmod(path.c_str(), 0);
    EXPECT_NE(error_of(path).find("Permission denied"), std::string::npos);
}

TEST_F(Codec, JpegEncodingIsBaselineAndDecodesBack) {
    RgbImage img(40, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) img.set_pixel(x, y, block_colour(x, y));
    const Bytes jpeg = encode_jpeg(img, 95);
    // Must stay fatal: the lines below read fixed positions and would run past the end of a
    // shorter result.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    bool baseline = false, progressive = false;
    // Searches for the frame markers FF C0 (baseline) and FF C2 (progressive). Inside compressed
    // data a 0xFF is followed by a zero or a restart marker, so pixel data does not produce a
    // match.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF) continue;
        baseline |= jpeg[i + 1] == 0xC0;
        progressive |= jpeg[i + 1] == 0xC2;
    }
    EXPECT_TRUE(baseline);
    EXPECT_FALSE(progressive);
    const RgbImage back = decode_image(write("out.jpg", jpeg));
    ASSERT_EQ(back.width(), 40);
    EXPECT_LE(max_difference_to_blocks(back), 8);
    // An image without pixels must be refused with ImageError and must not yield an empty or
    // broken file.
    EXPECT_THROW(encode_jpeg(RgbImage{}, 95), ImageError);
}

}  // namespace
}  // namespace velkaro

namespace velkaro {
namespace {

// ----- damaged and incomplete files -----------------------------------------------------------

// A microscopy-like picture: a dark background with sensor noise and a few bright blobs.
Bytes noisy_rows(int w, int h, int channels, int bytes_per_sample) {
    Bytes b;
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // A linear congruential step; the unsigned product wraps at 32 bits, which is well
                // defined. The upper bits are used below because the lowest bits of such a
                // generator repeat quickly.
                seed = seed * 1664525u + 1013904223u;
                const int dx = x - w / 3, dy = y - h / 2;
                // A single disc around (w / 3, h / 2) with a radius of about 12 pixels, brighter
                // by 30 from one channel to the next.
                const int blob = dx * dx + dy * dy < 150 ? 160 + 30 * c : 0;
                // Base 12, disc, noise of 0 to 15 and a slow diagonal ramp, capped at 255 so that
                // the cast to a byte cannot wrap bright pixels to dark ones.
                const int v = std::min(255, 12 + blob + static_cast<int>(seed >> 28) + (x + y) / 4);
                b.push_back(static_cast<std::uint8_t>(v));
                // Pure noise as the second byte of the sample. A PNG reads it as the low byte, a
                // little-endian TIFF as the high byte, so the same data gives different values in
                // the two formats.
                if (bytes_per_sample == 2) b.push_back(static_cast<std::uint8_t>(seed >> 20));
            }
    return b;
}

// A baseline TIFF whose directory comes first and whose pixel data follows in strips of
// `rows_per_strip` rows or in `tile` x `tile` tiles (tile > 0), uncompressed. 16-bit samples
// are stored in the file's byte order, little-endian.
Bytes tiff_file(int w, int h, int spp, int bits, const Bytes& samples, int rows_per_strip, int tile = 0) {
    const int bps = bits / 8;
    std::vector<Bytes> blocks;
    if (tile > 0) {
        for (int ty = 0; ty < h; ty += tile)
            for (int tx = 0; tx < w; tx += tile) {
                // Tiles at the right and bottom edge keep their full size, with zeros beyond the
                // picture. A 72 x 40 picture in tiles of 16 needs 5 x 3 of them, and the last
                // column holds 8 real pixel columns.
                Bytes t(static_cast<std::size_t>(tile * tile * spp * bps), 0);
                for (int y = 0; y < tile && ty + y < h; ++y)
                    for (int x = 0; x < tile && tx + x < w; ++x)
                        for (int k = 0; k < spp * bps; ++k)
                            t[static_cast<std::size_t>((y * tile + x) * spp * bps + k)] =
                                samples[static_cast<std::size_t>(((ty + y) * w + tx + x) * spp * bps + k)];
                blocks.push_back(t);
            }
    } else {
        const std::size_t row = static_cast<std::size_t>(w * spp * bps);
        for (int y = 0; y < h; y += rows_per_strip) {
            // The last strip is shorter when the height is not a multiple of `rows_per_strip`; the
            // rows are not padded.
            const int n = std::min(rows_per_strip, h - y);
            blocks.emplace_back(samples.begin() + static_cast<long>(row * static_cast<std::size_t>(y)),
                                samples.begin() + static_cast<long>(row * static_cast<std::size_t>(y + n)));
        }
    }
    // One directory entry. Type 3 stores its values in 16 bits and type 4 in 32 bits; `values`
    // holds both kinds as 32-bit numbers until they are written.
    struct Entry {
        std::uint16_t tag, type;
        std::vector<std::uint32_t> values;
    };
    // Zeros for now, but already of the final length: the size of the directory's extra data
    // depends on how many values there are, and the real offsets depend on that size.
    std::vector<std::uint32_t> offsets(blocks.size()), counts(blocks.size());
    std::vector<Entry> entries = {
        {256, 4, {static_cast<std::uint32_t>(w)}},
        {257, 4, {static_cast<std::uint32_t>(h)}},
        {258, 3, std::vector<std::uint32_t>(static_cast<std::size_t>(spp), static_cast<std::uint32_t>(bits))},
        {259, 3, {1}},
        {262, 3, {spp == 1 ? 1u : 2u}},
        {277, 3, {static_cast<std::uint32_t>(spp)}},
        {284, 3, {1}},
    };
    if (tile > 0) {
        entries.push_back({322, 4, {static_cast<std::uint32_t>(tile)}});
        entries.push_back({323, 4, {static_cast<std::uint32_t>(tile)}});
        entries.push_back({324, 4, offsets});
        entries.push_back({325, 4, counts});
    } else {
        entries.push_back({273, 4, offsets});
        entries.push_back({278, 4, {static_cast<std::uint32_t>(rows_per_strip)}});
        entries.push_back({279, 4, counts});
    }
    // TIFF requires ascending tags, and the strip or tile entries were added at the end.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Layout: header, directory, out-of-line values, then the pixel blocks.
    const std::size_t ifd_size = 2 + 12 * entries.size() + 4;
    // A 4 x 4 RGB file in one strip has 10 entries: the directory takes 2 + 120 + 4 = 126 bytes,
    // so extra values start at 134. The three bit depths need 6 bytes there, the pixels start at
    // 140 and the file ends at 188.
    std::size_t extra_at = 8 + ifd_size, extra_size = 0;
    for (const Entry& e : entries) {
        const std::size_t bytes = e.values.size() * (e.type == 3 ? 2 : 4);
        // Values of up to 4 bytes fit into the entry itself. The writing loop below applies the
        // same limit; if the two differed, all pixel offsets would be wrong.
        if (bytes > 4) extra_size += bytes;
    }
    std::uint32_t data_at = static_cast<std::uint32_t>(extra_at + extra_size);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        offsets[i] = data_at;
        counts[i] = static_cast<std::uint32_t>(blocks[i].size());
        data_at += counts[i];
    }
    // The real offsets and counts go in now, found by tag because sorting has moved the entries.
    // The lengths stay the same, so the computed layout holds.
    for (Entry& e : entries) {
        if (e.tag == 273 || e.tag == 324) e.values = offsets;
        if (e.tag == 279 || e.tag == 325) e.values = counts;
    }
    Bytes out = {'I', 'I', 42, 0};
    put32le(out, 8);
    put16le(out, static_cast<std::uint32_t>(entries.size()));
    Bytes extra;
    for (const Entry& e : entries) {
        put16le(out, e.tag);
        put16le(out, e.type);
        put32le(out, static_cast<std::uint32_t>(e.values.size()));
        Bytes v;
        for (const std::uint32_t x : e.values) e.type == 3 ? put16le(v, x) : put32le(v, x);
        if (v.size() <= 4) {
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            // The entry stores a position in the file. `extra` has grown by exactly the values of
            // the earlier entries, so its current size is where these will land.
            put32le(out, static_cast<std::uint32_t>(extra_at + extra.size()));
            extra.insert(extra.end(), v.begin(), v.end());
        }
    }
    // Offset of the next directory; 0 marks this one as the last.
    put32le(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A file that cannot be opened gives an empty result and no error.
Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Adds a set of whole files to damage. Each must decode as it stands, so that a refusal after the
// damage is due to the damage.
class DamagedFiles : public Codec {
protected:
    void TearDown() override {
        // The fill value outlives a single decode, and a failed assertion can leave a test with it
        // still set. Resetting it here keeps it out of the tests that follow.
        set_decode_fill_for_testing(-1);
        Codec::TearDown();
    }

    // Whole, valid files of every format and of several colour types and layouts.
    std::vector<std::pair<std::string, Bytes>> whole_files() {
        const int w = 72, h = 40;
        const Bytes rgb = noisy_rows(w, h, 3, 1);
        // The plain RGB PNG has to stay first: files[0] is the source for the conversions further
        // down.
        std::vector<std::pair<std::string, Bytes>> files = {
            {"rgb.png", png_file(w, h, 2, 8, rgb)},
            {"grey16.png", png_file(w, h, 0, 16, noisy_rows(w, h, 1, 2))},
            {"strips.tif", tiff_file(w, h, 3, 8, rgb, 8)},
            {"tiles.tif", tiff_file(w, h, 3, 8, rgb, 0, 16)},
            {"grey16_strips.tif", tiff_file(w, h, 1, 16, noisy_rows(w, h, 1, 2), 5)},
            {"flat.gif", gif_file(w, h, {{30, 30, 30}, {200, 40, 40}}, {1, 0})},
        };
        BmpLayout bmp{40, w, h, 24, 0, {}, {}, {}};
        // Bottom row first, and blue before red within a pixel. No padding is needed because 72 *
        // 3 = 216 is a multiple of 4; another width could need it.
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x)
                for (int c = 2; c >= 0; --c) bmp.pixels.push_back(rgb[static_cast<std::size_t>((y * w + x) * 3 + c)]);
        }
        files.push_back({"rgb.bmp", bmp_file(bmp)});
        // 8-bit RLE: every row one run per 8 pixels, then end of line; end of bitmap.
        BmpLayout rle{40, w, h, 8, 1, std::vector<std::array<std::uint8_t, 4>>(16, {90, 60, 30, 0}), {}, {}};
        // Only 16 colours exist, so the indices below are taken modulo 16 to stay inside the
        // palette.
        for (int i = 0; i < 16; ++i) rle.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(16 * i), 40, 200, 0};
        for (int y = 0; y < h; ++y) {
            // Nine runs of 8 fill the 72 pixels exactly. The index depends on the row as well, so
            // rows swapped or shifted by the decoder would differ.
            for (int x = 0; x < w; x += 8) rle.pixels.insert(rle.pixels.end(), {8, static_cast<std::uint8_t>((x + y) % 16)});
            rle.pixels.insert(rle.pixels.end(), {0, 0});
        }
        rle.pixels.insert(rle.pixels.end(), {0, 1});
        files.push_back({"rle8.bmp", bmp_file(rle)});
        // Formats written by the image library's own tool, when it is installed.
        write("src.png", files[0].second);
        const std::pair<const char*, const char*> made[] = {
            {"copy src.png baseline.jpg[Q=90]", "baseline.jpg"},
            {"copy src.png progressive.jpg[Q=90,interlace]", "progressive.jpg"},
            {"copy src.png subsampled.jpg[Q=80,subsample_mode=on]", "subsampled.jpg"},
            {"colourspace src.png grey.jpg b-w", "grey.jpg"},
            {"copy src.png interlaced.png[interlace]", "interlaced.png"},
            {"copy src.png lzw.tif[compression=lzw,tile,tile_width=16,tile_height=16]", "lzw.tif"},
            {"copy src.png library.gif", "library.gif"},
        };
        // A conversion that fails is left out without a message, so the number of files depends on
        // what the installed tool supports.
        for (const auto& [command, name] : made)
            if (vips_convert(command)) files.push_back({name, read_bytes(dir_ / name)});
        if (heif_available() && vips_convert("copy src.png photo.heic[Q=90]"))
            files.push_back({"photo.heic", read_bytes(dir_ / "photo.heic")});
        return files;
    }
};

TEST_F(DamagedFiles, FileCutShortIsRefusedEveryTime) {
    for (const auto& [name, bytes] : whole_files()) {
        // Checks the whole file first; otherwise a file that never decodes would pass the test
        // below.
        const RgbImage whole = decode_image(write(name, bytes));
        ASSERT_EQ(whole.width(), 72) << name;
        const std::size_t n = bytes.size();
        // The cuts go from a tenth of the file to a single missing byte, which in several formats
        // takes only part of the end marker.
        for (const std::size_t cut : {n / 10, n / 4, n / 2, 3 * n / 4, 9 * n / 10, n - 2, n - 1}) {
            const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            const std::string path = write("cut_" + std::to_string(cut) + "_" + name, part);
            // The outcome must not depend on the timing of the decoder's threads.
            for (int attempt = 0; attempt < 4; ++attempt) {
                const std::string why = error_of(path);
                EXPECT_NE(why.find(path), std::string::npos) << name << " cut at " << cut << " of " << n << ": " << why;
            }
        }
    }
}

TEST_F(DamagedFiles, DecodeWritesEveryPixel) {
    // The decoder's buffer is filled with two different bytes before decoding; a pixel that the
    // decoder leaves unwritten makes the two results differ. Damaged variants must either be
    // refused or be decoded completely, every time.
    for (const auto& [name, bytes] : whole_files()) {
        std::vector<Bytes> variants = {bytes};
        // Starts a third of the way in and moves by a fifth, which gives four damaged copies,
        // roughly at 33, 53, 73 and 93 per cent. With the whole file that makes five variants.
        for (std::size_t at = bytes.size() / 3; at < bytes.size(); at += bytes.size() / 5) {
            Bytes bad = bytes;
            // XOR with a value other than zero changes the byte whatever it was, so no variant
            // equals the original.
            bad[at] ^= 0x5A;
            variants.push_back(bad);
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const std::string path = write("v" + std::to_string(v) + "_" + name, variants[v]);
            for (int round = 0; round < 20; ++round) {
                // Hold the outcome of the first fill for comparison with the second. After that
                // pass exactly one of them is set: either a picture or an error text.
                std::optional<RgbImage> first;
                std::string first_error;
                for (const int fill : {0x00, 0xFF}) {
                    set_decode_fill_for_testing(fill);
                    try {
                        RgbImage img = decode_image(path);
                        if (!first) {
                            ASSERT_TRUE(first_error.empty()) << path << ": refused once, then decoded";
                            first = std::move(img);
                        } else {
                            ASSERT_TRUE(img == *first) << path << ": pixels the decoder did not write";
                        }
                    } catch (const ImageError& e) {
                        ASSERT_FALSE(first.has_value()) << path << ": decoded once, then refused: " << e.what();
                        first_error = e.what();
                    }
                }
                // Variant 0 is the undamaged file, for which a steady refusal would also be wrong.
                if (v == 0) {
                    ASSERT_TRUE(first.has_value()) << path << ": " << first_error;
                }
            }
        }
    }
}

TEST_F(DamagedFiles, HeadersPromisingMoreThanTheFileHoldsAreRefused) {
    // 16384 x 16384 px promised by a few bytes of data, in every container that allows the
    // comparison.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x40, 0x00, 0x40, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                 0x2C, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x40, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    // Guards the hand-written bytes above against a value lost or added by mistake.
    ASSERT_EQ(gif.size(), 35u);

    Bytes png = png_file(4, 4, 2, 8, Bytes(48, 128));
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the width starts at
    // 16 and the height at 20. 0x4000 is 16384.
    png[16] = 0, png[17] = 0, png[18] = 0x40, png[19] = 0;  // width 16384
    png[20] = 0, png[21] = 0, png[22] = 0x40, png[23] = 0;  // height 16384
    // The 4 type bytes and 13 header bytes from position 12 make 17, and the checksum follows at
    // 12 + 17 = 29. With the old one the file would be refused for its checksum and not for its
    // size.
    const auto crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

    // The RLE stream stops after a few runs, without its end-of-bitmap code.
    BmpLayout rle{40, 16384, 16384, 8, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {}, {}};
    // 480 runs of 255 make 122,400 pixels out of the 268,435,456 promised.
    for (int i = 0; i < 480; ++i) rle.pixels.insert(rle.pixels.end(), {255, static_cast<std::uint8_t>(i & 1)});

    struct Case {
        std::string name;
        Bytes bytes;
        std::string reason;
    };
    // A 4 x 4 TIFF in one strip, its directory changed to 16384 x 16384 in strips of 16384 rows;
    // then the same with a strip byte count that runs far past the end of the file, and with
    // the strip itself beyond the end.
    Bytes tiff = tiff_file(4, 4, 3, 8, rgb_rows(4, 4), 4);
    const auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Finds where an entry keeps its value. Entries start at 10, after the 8-byte header and the
    // 2-byte count, are 12 bytes long and hold the value at 8. The position also fits the copies
    // made below, which have the same layout. A missing tag gives 0.
    const auto entry_value = [&tiff](std::uint16_t tag) {
        for (std::size_t at = 10; at + 12 <= tiff.size(); at += 12)
            if (tiff[at] == (tag & 0xFF) && tiff[at + 1] == tag >> 8) return at + 8;
        return std::size_t{0};
    };
    set32(tiff, entry_value(256), 16384);
    set32(tiff, entry_value(257), 16384);
    // One strip must cover the new height as well; with 4 rows per strip the directory would have
    // to list 4096 strips.
    set32(tiff, entry_value(278), 16384);
    Bytes tiff_past_end = tiff;
    // 805,306,368 still fits into 32 bits. From the strip's start at 140 to the end of the file at
    // 188 there are 48 bytes, the number the message must give.
    set32(tiff_past_end, entry_value(279), 16384u * 16384u * 3u);
    Bytes tiff_beyond_end = tiff;
    // The offset equals the file size, so the strip begins right behind the last byte and holds no
    // data at all.
    set32(tiff_beyond_end, entry_value(273), static_cast<std::uint32_t>(tiff.size()));

    std::vector<Case> cases = {
        {"tiny.gif", gif, "promises 16384 x 16384 px"},
        {"tiny.png", png, "promises 16384 x 16384 px"},
        {"tiny_rle.bmp", bmp_file(rle), "truncated"},
        {"tiny.tif", tiff, "promises 16384 x 16384 px"},
        {"past_end.tif", tiff_past_end, "promises 16384 x 16384 px, more than its 48 bytes"},
        {"beyond_end.tif", tiff_beyond_end, "incomplete"},
    };
    write("src.png", png_file(24, 16, 2, 8, rgb_rows(24, 16)));
    if (vips_convert("copy src.png small.jpg[Q=90,strip]")) {
        Bytes jpeg = read_bytes(dir_ / "small.jpg");
        // Looks for the baseline frame header. After the marker come two bytes of length and one
        // of precision, so the height is at i + 5 and the width at i + 7. The bound keeps these
        // writes inside the data.
        for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 5] = 0x40, jpeg[i + 6] = 0;  // height
                jpeg[i + 7] = 0x40, jpeg[i + 8] = 0;  // width
                break;
            }
        }
        cases.push_back({"tiny.jpg", jpeg, "promises 16384 x 16384 px"});
    }
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.bytes);
        const std::string why = error_of(path);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(path), std::string::npos) << why;
    }
}

TEST_F(DamagedFiles, ReasonsAreShortAndNameTheFile) {
    Bytes zero = png_file(1, 1, 2, 8, Bytes(3, 0));
    Bytes wide = zero;
    zero[16] = zero[17] = zero[18] = zero[19] = 0;
    zero[20] = zero[21] = zero[22] = zero[23] = 0;
    // The largest positive signed 32-bit number, where a size computed in 32 bits would overflow
    // as soon as it is multiplied by the bytes per pixel.
    wide[16] = 0x7F, wide[17] = wide[18] = wide[19] = 0xFF;  // 2147483647 x 1
    for (Bytes* b : {&zero, &wide}) {
        // Both headers were edited, so their checksums are renewed to let the size check be the
        // one that refuses them.
        const auto crc = crc32(0, b->data() + 12, 17);
        for (int i = 0; i < 4; ++i) (*b)[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    struct Case {
        std::string name;
        Bytes bytes;
        std::string reason;
    };
    // The last case is one column over the limit: 16385 * 16384 = 268,451,840, which is 16,384
    // pixels too many.
    const std::vector<Case> named = {
        {"zero.png", zero, "impossible size (0 x 0 px)"},
        {"wide.png", wide, "2147483647 x 1 px (2,147,483,647 pixels); pictures of more than 268,435,456 pixels (16384 x 16384) are not opened"},
        {"limit.png", png_file(16385, 16384, 0, 8, {}), "16385 x 16384 px (268,451,840 pixels)"},
    };
    for (const Case& c : named) {
        const std::string path = write(c.name, c.bytes);
        const std::string why = error_of(path);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // Every byte of small files of each format spoilt in turn: whatever is refused says which
    // file and why, in a line or two, never without a reason.
    for (const auto& [name, bytes] : whole_files()) {
        if (bytes.size() > 20000) continue;
        // Larger files are sampled at roughly 150 positions to limit the number of decodes. The
        // maximum with 1 keeps the step from becoming 0 for files under 150 bytes, which would
        // loop forever.
        for (std::size_t at = 0; at < bytes.size(); at += std::max<std::size_t>(1, bytes.size() / 150)) {
            Bytes bad = bytes;
            // Inverting all bits changes the byte in each case, even 0x00 and 0xFF.
            bad[at] = static_cast<std::uint8_t>(~bad[at]);
            const std::string path = write("spoilt_" + name, bad);
            try {
                decode_image(path);
            } catch (const ImageError& e) {
                const std::string why = e.what();
                // A position of 0 means that the message begins with the path and a colon, not
                // merely that it contains them.
                EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
                EXPECT_EQ(why.find("unknown error"), std::string::npos) << why;
                EXPECT_LE(why.size(), path.size() + 400) << why;
                EXPECT_EQ(why.find('\n'), std::string::npos) << why;
            }
        }
    }
}

// A JPEG's header alone says what the image library says of the file (JPEGs are described
// without starting it), and a file cut short is refused all the same.
TEST_F(DamagedFiles, JpegInfoFromItsHeaderIsTheDecodersOwn) {
    int jpegs = 0;
    for (const auto& [name, bytes] : whole_files()) {
        if (!name.ends_with(".jpg")) continue;
        ++jpegs;
        const std::string path = write(name, bytes);
        const ImageInfo decoded = decode_file(path).info;
        EXPECT_EQ(read_image_info(path), decoded) << name;
        ImageInfo from_size;
        const ImageSize size = image_size(path, nullptr, 0, &from_size);
        EXPECT_EQ(from_size, decoded) << name;
        EXPECT_EQ(size.width, decoded.width) << name;
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
        EXPECT_THROW(read_image_info(write("half_" + name, part)), ImageError) << name;
    }
    EXPECT_GE(jpegs, 1);
}

// Row by row, every format gives the pixels of the whole decode, crops included.
TEST_F(DamagedFiles, RowsReadOneByOneEqualTheDecodedPicture) {
    // No crop, a crop inside the picture, one reaching over all four edges, one completely outside
    // the 72 x 40 pixels and one that equals the picture.
    const std::optional<ImageRegion> crops[] = {std::nullopt, ImageRegion{10, 5, 30, 20},
                                             ImageRegion{-8, -4, 100, 90}, ImageRegion{80, 50, 5, 5},
                                             ImageRegion{0, 0, 72, 40}};
    for (const auto& [name, bytes] : whole_files()) {
        const std::string path = write(name, bytes);
        const RgbImage whole = decode_image(path);
        for (const auto& crop : crops) {
            const RgbImage want = crop ? crop_with_black(whole, (*crop)[0], (*crop)[1], (*crop)[2], (*crop)[3])
                                       : whole;
            const std::unique_ptr<RowReader> rows = open_image_rows(path, crop);
            ASSERT_EQ(rows->width(), want.width()) << name;
            ASSERT_EQ(rows->height(), want.height()) << name;
            for (int y = 0; y < want.height(); ++y) {
                // Compares the whole row in bytes. The readers are asked for rows in rising order,
                // so this test says nothing about going back.
                ASSERT_TRUE(std::equal(want.row(y), want.row(y) + want.stride(), rows->row(y)))
                    << name << " row " << y << (crop ? " cropped" : "");
            }
            // Several rows at once, straight into the caller's rows, after a skipped row.
            const std::unique_ptr<RowReader> batch = open_image_rows(path, crop);
            RgbImage got(want.width(), want.height());
            // Begins at row 1 so that row 0 is skipped. A height of 40 gives five groups of 7 rows
            // and a last one of 4.
            for (int y = 1; y < want.height(); y += 7) {
                const int n = std::min(7, want.height() - y);
                std::vector<std::uint8_t*> dst;
                for (int k = 0; k < n; ++k) dst.push_back(got.row(y + k));
                batch->read_rows(y, n, dst.data());
            }
            // Row 0 of `got` was not read, so the comparison starts at row 1 too.
            for (int y = 1; y < want.height(); ++y) {
                ASSERT_TRUE(std::equal(want.row(y), want.row(y) + want.stride(), got.row(y)))
                    << name << " read_rows, row " << y << (crop ? " cropped" : "");
            }
        }
    }
}

// The encoder writes the very bytes of the image library's own JPEG writer at the same settings
// (quality, chroma kept whole from quality 90 up, no metadata), so figures keep their pixels.
TEST_F(Codec, JpegEncoderWritesTheImageLibrarysBytes) {
    struct Case {
        int w, h, quality;
        bool grey;
    };
    // The sizes include a single pixel and widths that do not fill the last JPEG block. Quality 80
    // lies below the limit for whole chroma, and the last case has equal channels in a colour
    // image.
    for (const Case c : {Case{1, 1, 95, false}, Case{17, 9, 95, false}, Case{333, 129, 95, false},
                         Case{200, 150, 80, false}, Case{45, 31, 95, true}}) {
        Bytes rgb = noisy_rows(c.w, c.h, 3, 1);
        if (c.grey) {
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
        }
        // The image comes from the same in.png that the tool reads next, so both encoders start
        // from identical pixels.
        const RgbImage img = decode_image(write("in.png", png_file(c.w, c.h, 2, 8, rgb)));
        if (!vips_convert("jpegsave in.png ref.jpg --Q " + std::to_string(c.quality) + " --strip")) {
            GTEST_SKIP() << "the vips tool is not installed";
        }
        // Compares the complete files byte for byte, so different tables, subsampling or extra
        // metadata would fail as much as different pixels.
        EXPECT_EQ(encode_jpeg(img, c.quality), read_bytes(dir_ / "ref.jpg"))
            << c.w << "x" << c.h << " Q" << c.quality;
    }
}

// A damaged file fails when it is opened or when the row that cannot be decoded is asked for,
// with the reason and the file's name; it never gives rows of garbage silently.
TEST_F(DamagedFiles, RowsOfAFileCutShortFailWithTheReason) {
    for (const auto& [name, bytes] : whole_files()) {
        const std::size_t n = bytes.size();
        for (const std::size_t cut : {n / 4, n / 2, 9 * n / 10, n - 2}) {
            const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            const std::string path = write("rows_cut_" + std::to_string(cut) + "_" + name, part);
            std::string why;
            try {
                const std::unique_ptr<RowReader> rows = open_image_rows(path);
                // The rows themselves are not looked at; asking for each one forces the reader
                // through all the data, so an error in the last row is reached as well.
                for (int y = 0; y < rows->height(); ++y) rows->row(y);
            } catch (const ImageError& e) {
                why = e.what();
            }
            // Reading by rows may succeed only if decode_image accepts the same file, so a damaged
            // file cannot pass one way and be refused the other.
            if (why.empty()) {
                // Only where the whole decode accepts the same bytes.
                EXPECT_NO_THROW(decode_image(path)) << name << " cut at " << cut;
            } else {
                EXPECT_NE(why.find(path), std::string::npos) << name << ": " << why;
            }
        }
    }
}

// A JPEG of several of the reader's blocks of compressed data: the rows are those of the whole
// decode, and the same file cut short inside its data still fails with the reason.
TEST_F(DamagedFiles, JpegRowsAcrossManyReadBlocks) {
    const int w = 1000, h = 800;
    RgbImage src(w, h);
    std::mt19937 rng(4);
    // Random bytes hardly compress, which makes the JPEG large enough. The seed is fixed and
    // mt19937 is defined by the standard, so the pixels are the same in each run.
    for (std::size_t i = 0; i < src.byte_size(); ++i) src.data()[i] = static_cast<std::uint8_t>(rng());
    const Bytes jpeg = encode_jpeg(src, 95);
    // 3 << 18 is 786,432 bytes. The assertion makes sure that the data really spans several
    // blocks, since a smaller file would pass without testing that.
    ASSERT_GT(jpeg.size(), std::size_t{3} << 18);
    const std::string path = write("large.jpg", jpeg);
    const RgbImage whole = decode_image(path);
    const std::unique_ptr<RowReader> rows = open_image_rows(path);
    ASSERT_EQ(rows->height(), h);
    for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(std::equal(whole.row(y), whole.row(y) + whole.stride(), rows->row(y))) << "row " << y;
    }
    // The first cut falls 5 bytes after 1 << 18 = 262,144, the second in the middle, and the last
    // removes only the two bytes of the end marker.
    for (const std::size_t cut : {(std::size_t{1} << 18) + 5, jpeg.size() / 2, jpeg.size() - 2}) {
        const std::string part = write("cut_" + std::to_string(cut) + ".jpg",
                                       Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)));
        std::string why;
        try {
            const std::unique_ptr<RowReader> cut_rows = open_image_rows(part);
            for (int y = 0; y < cut_rows->height(); ++y) cut_rows->row(y);
        } catch (const ImageError& e) {
            why = e.what();
        }
        // If no error was thrown, `why` is empty and the search fails, so each of the three cuts
        // has to be refused.
        EXPECT_NE(why.find(part), std::string::npos) << cut << ": " << why;
    }
}

}  // namespace
}  // namespace velkaro
