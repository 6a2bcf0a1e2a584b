#include "velkaro/image/codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <vips/vips8>

#include "velkaro/image/container_check.h"
#include "velkaro/image/jpeg_codec.h"
#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

using vips::VError;
using vips::VImage;
using vips::VSource;

// ---------------------------------------------------------------------------------------------
// Start-up

std::once_flag g_init_once;
std::string g_init_error;  // written once under g_init_once, read-only afterwards

std::atomic<const char*> g_argv0{nullptr};

// Started when a file first needs it, not at start-up: JPEG exports never need it, and starting
// it loads every format module of the library, a good part of a short export's time.
void init_library(const char* argv0) {
    if (argv0 == nullptr) argv0 = g_argv0.load();
    std::call_once(g_init_once, [argv0] {
        if (VIPS_INIT(argv0 != nullptr && *argv0 != '\0' ? argv0 : "velkaro") != 0) {
            const char* why = vips_error_buffer();
            g_init_error = "The image library (libvips) could not be started";
            if (why != nullptr && *why != '\0') g_init_error += std::string(": ") + why;
            while (!g_init_error.empty() && g_init_error.back() == '\n') g_init_error.pop_back();
            g_init_error += ". Please install libvips 8.14 or later.";
            vips_error_clear();
            return;
        }
        // Loaders that run scripts or read documents are never wanted, even by accident.
        vips_block_untrusted_set(TRUE);
        // Except the slide library's: it reads only the TIFF-based scans that the TIFF check
        // has looked at first (see is_whole_slide), and is called by name.
        vips_operation_block_set("VipsForeignLoadOpenslide", FALSE);
        // Every decode reads a new file; cached operations would only hold on to memory.
        vips_cache_set_max(0);
        // Its threads on no more CPUs than this process may use (it counts the CPUs of the
        // affinity only, not a cgroup's quota), unless asked otherwise.
        if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(static_cast<int>(worker_count()));
        // Decoding problems reach the user as ImageError; libvips' own warnings about the
        // same problem would only clutter standard error.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING,
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    if (!g_init_error.empty()) throw ImageError(g_init_error);
}

// The message of the last libvips error, without its domain prefixes, on one line: the
// first two different lines, each cut to a readable length (libtiff alone can add dozens of
// lines about tags). Empty when libvips gave no text.
std::string vips_reason(const VError& e) {
    constexpr std::size_t kMaxLines = 2, kMaxLine = 160;
    std::string text = e.what();
    vips_error_clear();
    std::vector<std::string> lines;
    bool more = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos && line.find(' ') > colon) line = line.substr(colon + 2);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (line.empty() || std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        if (lines.size() == kMaxLines) {
            more = true;
            continue;
        }
        if (line.size() > kMaxLine) line = line.substr(0, kMaxLine - 3) + "...";
        lines.push_back(line);
    }
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "; ") + line;
    if (more) out += "; ...";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading the file

// The most rows one libvips region is asked for at a time: the library's cost of a region grows
// with the square of its rows, which made pictures one pixel wide take minutes.
constexpr int kMaxStripRows = 256;

enum class Format { unknown, jpeg, png, tiff, gif, heif, avif, bmp };

const char* format_name(Format f) {
    switch (f) {
        case Format::jpeg: return "JPEG";
        case Format::png: return "PNG";
        case Format::tiff: return "TIFF";
        case Format::gif: return "GIF";
        case Format::heif: return "HEIC/HEIF";
        case Format::avif: return "AVIF";
        case Format::bmp: return "BMP";
        case Format::unknown: break;
    }
    return "unknown";
}

bool starts_with(const std::uint8_t* p, std::size_t n, std::initializer_list<std::uint8_t> sig) {
    return n >= sig.size() && std::equal(sig.begin(), sig.end(), p);
}

bool is_heif_brand(const std::uint8_t* b) {
    static constexpr std::array<const char*, 10> brands = {"heic", "heix", "hevc", "hevx", "heim",
                                                           "heis", "hevm", "hevs", "mif1", "msf1"};
    return std::any_of(brands.begin(), brands.end(),
                       [b](const char* s) { return std::memcmp(b, s, 4) == 0; });
}

// Chooses the loader from the first bytes, never from the name.
Format sniff(const std::uint8_t* p, std::size_t n) {
    if (starts_with(p, n, {0xFF, 0xD8, 0xFF})) return Format::jpeg;
    if (starts_with(p, n, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::png;
    if (starts_with(p, n, {'I', 'I', 0x2A, 0x00}) || starts_with(p, n, {'M', 'M', 0x00, 0x2A}) ||
        starts_with(p, n, {'I', 'I', 0x2B, 0x00}) || starts_with(p, n, {'M', 'M', 0x00, 0x2B}))
        return Format::tiff;
    if (starts_with(p, n, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(p, n, {'G', 'I', 'F', '8', '9', 'a'}))
        return Format::gif;
    if (starts_with(p, n, {'B', 'M'})) return Format::bmp;
    if (n >= 16 && std::memcmp(p + 4, "ftyp", 4) == 0) {
        // ISO base media file: the major brand, then compatible brands up to the box's end.
        const std::uint32_t box = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                  (std::uint32_t{p[2]} << 8) | p[3];
        const std::size_t end = std::min<std::size_t>(n, box);
        if (std::memcmp(p + 8, "avif", 4) == 0 || std::memcmp(p + 8, "avis", 4) == 0) return Format::avif;
        if (is_heif_brand(p + 8)) return Format::heif;
        for (std::size_t at = 16; at + 4 <= end; at += 4) {
            if (is_heif_brand(p + at) && std::memcmp(p + at, "mif1", 4) != 0 &&
                std::memcmp(p + at, "msf1", 4) != 0)
                return Format::heif;
        }
    }
    return Format::unknown;
}

// A path as messages show it: a NUL byte, which would end the message where it is printed as a
// C string, is written \x00.
std::string shown_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '\0') {
            out += "\\x00";
        } else {
            out += c;
        }
    }
    return out;
}

// An open, regular file; closed on scope exit.
class File {
public:
    explicit File(const std::string& path) : path_(path) {
        // The system would open the path only up to the NUL: another file, or a folder.
        if (path.find('\0') != std::string::npos) fail("a file name cannot hold a NUL character");
        // Non-blocking, so that a named pipe cannot hang the program before it is refused.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) fail(std::strerror(errno));
        std::string why;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            why = std::strerror(errno);
        } else if (S_ISDIR(st.st_mode)) {
            why = std::strerror(EISDIR);
        } else if (!S_ISREG(st.st_mode)) {
            why = "not a regular file";
        }
        if (!why.empty()) {
            ::close(fd_);  // the destructor does not run for a throwing constructor
            fail(why);
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Reads up to n bytes from offset; fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                                      static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                fail(std::strerror(errno));
            }
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }

    [[noreturn]] void fail(const std::string& why) const { throw ImageError(shown_path(path_) + ": " + why); }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// 268435456 -> "268,435,456"
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

static_assert(kMaxDecodePixels == 16384u * 16384u, "the message below names the side");

std::string pixel_count_problem(std::uint64_t w, std::uint64_t h) {
    return "the picture is " + std::to_string(w) + " x " + std::to_string(h) + " px (" + grouped(w * h) +
           " pixels); pictures of more than " + grouped(kMaxDecodePixels) +
           " pixels (16384 x 16384) are not opened";
}

void check_pixel_count(const File& file, std::uint64_t w, std::uint64_t h) {
    // Both sides fit in 32 bits wherever they come from, so the product cannot overflow.
    if (w * h > kMaxDecodePixels) file.fail(pixel_count_problem(w, h));
}

// A test fills every buffer that a decoder is to write in full with a byte of its choice, so
// that a pixel left unwritten shows up as a difference between two fills. Debug builds always
// fill, so that old heap contents never pass for a picture unnoticed.
// Benchmarks time the read of planes without their histograms.
std::atomic<bool> g_count_planes{true};

#ifdef NDEBUG
std::atomic<int> g_decode_fill{-1};
#else
std::atomic<int> g_decode_fill{0xA5};
#endif

RgbImage buffer_to_fill(int width, int height) {
    RgbImage out = RgbImage::uninitialized(width, height);
    const int fill = g_decode_fill.load(std::memory_order_relaxed);
    if (fill >= 0 && !out.empty()) std::memset(out.data(), fill, out.byte_size());
    return out;
}

// ---------------------------------------------------------------------------------------------
// BMP, decoded here: libvips reads it only through a generic loader, which must not be used.

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// One colour channel of a packed pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    std::uint8_t operator()(std::uint32_t px) const {
        if (max == 0) return 0;
        const std::uint64_t v = (px & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

RgbImage decode_bmp(const File& file) {
    const auto unsupported = [&file](const std::string& what) {
        file.fail("unsupported BMP file (" + what + ")");
    };
    const auto truncated = [&file]() { file.fail("the BMP file is truncated or damaged"); };

    std::uint8_t head[14 + 124 + 16] = {};
    const std::size_t got = file.read_at(0, head, sizeof head);
    if (got < 14 + 4) truncated();
    const std::uint32_t pixel_offset = le32(head + 10);
    const std::uint32_t info_size = le32(head + 14);
    if (got < 14 + std::min<std::uint32_t>(info_size, 124)) truncated();

    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = kBiRgb, colors_used = 0, size_image = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::uint64_t palette_at = 14 + std::uint64_t{info_size};
    int palette_entry = 4;
    const std::uint8_t* h = head + 14;
    if (info_size == 12) {  // the old core header
        width = le16(h + 4);
        height = le16(h + 6);
        if (le16(h + 8) != 1) truncated();
        bpp = le16(h + 10);
        palette_entry = 3;
    } else if (info_size == 40 || info_size == 52 || info_size == 56 || info_size == 108 ||
               info_size == 124) {
        width = static_cast<std::int32_t>(le32(h + 4));
        height = static_cast<std::int32_t>(le32(h + 8));
        if (le16(h + 12) != 1) truncated();
        bpp = le16(h + 14);
        compression = le32(h + 16);
        size_image = le32(h + 20);
        colors_used = le32(h + 32);
        if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
            if (info_size == 40) {
                // The masks follow the header; the palette, if any, comes after them.
                const int n = compression == kBiAlphaBitfields ? 4 : 3;
                std::uint8_t m[16] = {};
                if (file.read_at(14 + 40, m, 4 * static_cast<std::size_t>(n)) !=
                    4 * static_cast<std::size_t>(n))
                    truncated();
                for (int i = 0; i < n; ++i) masks[i] = le32(m + 4 * i);
                palette_at += 4 * static_cast<std::uint64_t>(n);
            } else {
                for (int i = 0; i < 3; ++i) masks[i] = le32(h + 40 + 4 * i);
            }
        }
    } else {
        unsupported("header of " + std::to_string(info_size) + " bytes");
    }

    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (width <= 0 || height <= 0) file.fail("the BMP file has no pixels");
    check_pixel_count(file, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    switch (compression) {
        case kBiRgb:
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
                unsupported(std::to_string(bpp) + " bits per pixel");
            break;
        case kBiRle8:
            if (bpp != 8) unsupported("RLE8 with " + std::to_string(bpp) + " bits per pixel");
            break;
        case kBiRle4:
            if (bpp != 4) unsupported("RLE4 with " + std::to_string(bpp) + " bits per pixel");
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (bpp != 16 && bpp != 32) unsupported("bit fields with " + std::to_string(bpp) + " bits per pixel");
            break;
        default:
            unsupported("compression " + std::to_string(compression));
    }
    if ((compression == kBiRle8 || compression == kBiRle4) && top_down) unsupported("top-down RLE");
    if (compression == kBiRgb && bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == kBiRgb && bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    for (int i = 0; i < 3; ++i) {
        // A channel must be one run of bits for the scaling to mean anything.
        const std::uint32_t m = masks[i];
        if (m != 0 && (((m >> std::countr_zero(m)) + 1) & (m >> std::countr_zero(m))) != 0)
            unsupported("non-contiguous colour masks");
    }

    // Palette: missing entries (indices past its end) read as black.
    std::array<Rgb, 256> palette{};
    if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        std::uint32_t count = colors_used == 0 ? full : std::min(colors_used, full);
        if (palette_at + std::uint64_t{count} * palette_entry > pixel_offset) {
            // Some writers leave less room than they announce: take what fits.
            if (pixel_offset <= palette_at) truncated();
            count = static_cast<std::uint32_t>((pixel_offset - palette_at) / palette_entry);
        }
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * palette_entry);
        if (file.read_at(palette_at, raw.data(), raw.size()) != raw.size()) truncated();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = raw.data() + static_cast<std::size_t>(i) * palette_entry;
            palette[i] = Rgb{e[2], e[1], e[0]};
        }
    }

    if (pixel_offset >= file.size()) truncated();
    const std::uint64_t available = file.size() - pixel_offset;
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    const auto w = static_cast<int>(width);
    const auto hgt = static_cast<int>(height);

    if (compression == kBiRle8 || compression == kBiRle4) {
        // For compressed data the header gives its size: a file that holds less is cut short.
        if (size_image > available) truncated();
        std::vector<std::uint8_t> data(static_cast<std::size_t>(available));
        if (file.read_at(pixel_offset, data.data(), data.size()) != data.size()) truncated();
        // The stream is walked once without drawing, so that a stream that runs out is refused
        // before the picture is allocated: a small file may claim a huge picture.
        RgbImage out;
        const bool four = compression == kBiRle4;
        std::size_t at = 0;
        std::int64_t x = 0, y = 0;  // y counts rows from the bottom
        const auto put = [&](std::uint8_t index) {
            if (!out.empty() && x < width && y < height)
                out.set_pixel(static_cast<int>(x), hgt - 1 - static_cast<int>(y), palette[index]);
            ++x;
        };
        const auto need = [&](std::size_t n) {
            if (data.size() - at < n) truncated();
        };
        bool done = false;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                out = RgbImage(w, hgt);  // pixels the stream skips stay black
                at = 0;
                x = 0;
                y = 0;
                done = false;
            }
            while (!done && y < height) {
                need(2);
                const std::uint8_t count = data[at], value = data[at + 1];
                at += 2;
                if (count > 0) {
                    for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
                    continue;
                }
                switch (value) {
                    case 0:  // end of line
                        x = 0;
                        ++y;
                        break;
                    case 1:  // end of bitmap
                        done = true;
                        break;
                    case 2:  // move right and up
                        need(2);
                        x += data[at];
                        y += data[at + 1];
                        at += 2;
                        break;
                    default: {  // `value` literal pixels, padded to a 16-bit boundary
                        const std::size_t bytes = four ? (value + 1u) / 2 : value;
                        need(bytes + (bytes & 1));
                        for (int i = 0; i < value; ++i) {
                            const std::uint8_t b = data[at + (four ? static_cast<std::size_t>(i / 2) : static_cast<std::size_t>(i))];
                            put(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
                        }
                        at += bytes + (bytes & 1);
                    }
                }
            }
        }
        return out;
    }

    // Uncompressed rows; the last row need not carry its padding.
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bpp + 7) / 8;
    if (available < stride * static_cast<std::uint64_t>(height - 1) + row_bytes) truncated();
    RgbImage out = buffer_to_fill(w, hgt);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stride));
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (int r = 0; r < hgt; ++r) {
        const std::uint64_t n = r == hgt - 1 ? row_bytes : stride;
        if (file.read_at(pixel_offset + stride * static_cast<std::uint64_t>(r), line.data(),
                         static_cast<std::size_t>(n)) != n)
            truncated();
        std::uint8_t* dst = out.row(top_down ? r : hgt - 1 - r);
        const std::uint8_t* s = line.data();
        switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int per_byte = 8 / static_cast<int>(bpp);
                const std::uint8_t mask = static_cast<std::uint8_t>((1u << bpp) - 1);
                for (int x = 0; x < w; ++x) {
                    const int shift = static_cast<int>(bpp) * (per_byte - 1 - x % per_byte);
                    const Rgb c = palette[(s[x / per_byte] >> shift) & mask];
                    dst[3 * x] = c.r;
                    dst[3 * x + 1] = c.g;
                    dst[3 * x + 2] = c.b;
                }
                break;
            }
            case 24:
                for (int x = 0; x < w; ++x) {
                    dst[3 * x] = s[3 * x + 2];
                    dst[3 * x + 1] = s[3 * x + 1];
                    dst[3 * x + 2] = s[3 * x];
                }
                break;
            case 16:
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t px = le16(s + 2 * x);
                    dst[3 * x] = red(px);
                    dst[3 * x + 1] = green(px);
                    dst[3 * x + 2] = blue(px);
                }
                break;
            default:  // 32
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t px = le32(s + 4 * x);
                    dst[3 * x] = red(px);
                    dst[3 * x + 1] = green(px);
                    dst[3 * x + 2] = blue(px);
                }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Everything else through libvips' own format loaders

VImage load_with_vips(Format format, const VSource& source) {
    auto options = [] {
        return VImage::option()
            ->set("access", VIPS_ACCESS_SEQUENTIAL)
            ->set("fail_on", VIPS_FAIL_ON_ERROR);
    };
    switch (format) {
        case Format::jpeg: return VImage::jpegload_source(source, options());
        case Format::png: return VImage::pngload_source(source, options());
        case Format::tiff: return VImage::tiffload_source(source, options());
        case Format::gif: return VImage::gifload_source(source, options());
        case Format::heif: return VImage::heifload_source(source, options());
        default: break;
    }
    throw ImageError("internal error: no loader");
}

// 8-bit sRGB with three bands, or one band for grey pictures; alpha is dropped, never blended.
VImage to_rgb8_or_grey8(VImage img) {
    const VipsInterpretation kind = img.guess_interpretation();
    if (kind == VIPS_INTERPRETATION_CMYK && img.bands() >= 4) {
        // The embedded profile when there is one, else libvips' generic CMYK profile.
        img = img.icc_transform("srgb", VImage::option()
                                            ->set("input_profile", "cmyk")
                                            ->set("embedded", true)
                                            ->set("depth", 8));
    } else if (kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16 ||
               img.bands() < 3) {
        img = img.extract_band(0);
        if (img.format() == VIPS_FORMAT_USHORT) {
            img = img.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
        }
    } else if (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_MULTIBAND &&
               vips_colourspace_issupported(img.get_image())) {
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);  // 16-bit RGB, Lab, XYZ, scRGB …
    }
    if (img.format() != VIPS_FORMAT_UCHAR) {
        img = img.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
    }
    if (img.bands() < 3) return img.bands() == 1 ? img : img.extract_band(0);
    if (img.bands() > 3) return img.extract_band(0, VImage::option()->set("n", 3));
    return img;
}

// The calibration stated in a TIFF's header. libvips gives the resolution in pixels per
// millimetre and names the unit it converted from; the file's own numbers are recovered here.
// The description is the first page's, which OME-XML describes every picture in.
std::optional<PixelSize> tiff_calibration(const VImage& img, const std::string& description, int ome_image) {
    VipsImage* v = img.get_image();
    const char* unit_name = nullptr;
    if (vips_image_get_typeof(v, VIPS_META_RESOLUTION_UNIT) != 0) {
        vips_image_get_string(v, VIPS_META_RESOLUTION_UNIT, &unit_name);
    }
    TiffCalibrationFields fields;
    fields.description = description;
    double per_mm_to_file = 1.0;
    fields.unit = TiffResolutionUnit::none;
    if (unit_name && std::strcmp(unit_name, "in") == 0) {
        fields.unit = TiffResolutionUnit::inch;
        per_mm_to_file = 25.4;
    } else if (unit_name && std::strcmp(unit_name, "cm") == 0) {
        fields.unit = TiffResolutionUnit::centimetre;
        per_mm_to_file = 10.0;
    }
    fields.x_resolution = img.xres() * per_mm_to_file;
    fields.y_resolution = img.yres() * per_mm_to_file;
    return tiff_pixel_size(fields, ome_image);
}

// Computes the pixels strip by strip on the calling thread and hands each row to `row`.
// libvips' threaded sinks (writing to a memory image) can report success although a worker's
// tile failed, which left parts of the buffer unwritten for damaged files; a region prepared
// here returns every loader error to this thread, so a decode either delivers every row or
// throws.
template <class Row>
void for_each_row(const VImage& pixels, std::int64_t row_bytes, Row&& row) {
    const int w = pixels.width(), h = pixels.height();
    // About 4 MiB a strip, of kMaxStripRows at most.
    const int strip = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{4} << 20) / row_bytes, 1,
                                                                std::min(h, kMaxStripRows)));
    const vips::VRegion region = pixels.region();
    for (int top = 0; top < h; top += strip) {
        const int rows = std::min(strip, h - top);
        region.prepare(0, top, w, rows);
        VipsRegion* r = region.get_region();
        for (int y = top; y < top + rows; ++y) {
            row(y, reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(r, 0, y)));
        }
    }
}

// An 8-bit picture of one or three bands, straight into `out`.
void render_rows(const VImage& pixels, RgbImage& out) {
    const int w = pixels.width(), bands = pixels.bands();
    const std::int64_t row_bytes = std::int64_t{w} * bands;
    for_each_row(pixels, row_bytes, [&](int y, const std::uint8_t* src) {
        std::uint8_t* dst = out.row(y);
        if (bands == 3) {
            std::memcpy(dst, src, static_cast<std::size_t>(row_bytes));
        } else {
            for (int x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        }
    });
}

// What a TIFF page's samples are when they are of a kind this program does not read, else
// empty: complex numbers, and floating point or integers of other sizes than it has.
std::string unsupported_sample_type(const TiffPage& page) {
    const std::string bits = std::to_string(page.bits) + "-bit";
    switch (page.sample_format) {
        case 5:
        case 6: return "complex numbers";
        case 3: return page.bits == 32 ? std::string() : bits + " floating-point numbers";
        default: return page.bits > 32 ? bits + " integers" : std::string();
    }
}

void refuse_sample_type(const File& file, const TiffPage& page) {
    const std::string type = unsupported_sample_type(page);
    if (!type.empty()) {
        file.fail("its samples are " + type + ", a kind of sample that is not supported "
                  "(8-, 16- and 32-bit integers and 32-bit floating point are)");
    }
}

// The whole block structure of the file, before libvips reads any pixel (BMP has its own).
// A TIFF's pages are checked one by one along its chain of directories; they are kept in
// `pages` for the caller, and the first decides whether the file opens.
void check_container(const File& file, Format format, TiffPages* pages = nullptr) {
    const ReadAt read = [&file](std::uint64_t offset, void* buf, std::size_t n) {
        return file.read_at(offset, buf, n);
    };
    ContainerCheck check;
    bool by_region = false;
    switch (format) {
        case Format::png: check = check_png(read, file.size()); break;
        case Format::jpeg: check = check_jpeg(read, file.size()); break;
        case Format::gif: check = check_gif(read, file.size()); break;
        case Format::tiff: {
            TiffPages tiff = read_tiff_pages(read, file.size(), kMaxTiffPages);
            const TiffPage& first = tiff.pages.front();
            check = first.check;
            // A picture larger than the limit is read by region when it is tiled or a pyramid
            // (classify decides); any other is refused here, before its data is looked at.
            by_region = first.tiled || !first.subifds.empty() || (tiff.pages.size() > 1 && tiff.pages[1].reduced);
            // Said before the decoder reads any sample, which would call the file damaged.
            refuse_sample_type(file, first);
            if (pages) *pages = std::move(tiff);
            break;
        }
        default: return;
    }
    // Widths and heights come from 16- or 32-bit fields: the product cannot overflow.
    if (!by_region) check_pixel_count(file, check.width, check.height);
    if (!check.problem.empty()) file.fail(check.problem);
}

}  // namespace

void set_plane_counting_for_benchmarks(bool on) { g_count_planes.store(on); }

void set_decode_fill_for_testing(int byte) { g_decode_fill.store(byte < 0 ? -1 : byte & 0xFF); }

void codec_init(const char* argv0) {
    // Kept for the start of the library when a file first needs it (a string literal or
    // argv[0], both alive for the whole run).
    if (argv0 != nullptr && *argv0 != '\0') g_argv0.store(argv0);
}

bool heif_available() {
    init_library(nullptr);
    return vips_type_find("VipsOperation", "heifload_source") != 0;
}

std::string vips_version_text() { return vips_version_string(); }

namespace {

// The format named by the file's first bytes; an empty file is refused.
Format file_format(const File& file) {
    if (file.size() == 0) file.fail("the file is empty");
    std::uint8_t magic[64] = {};
    const std::size_t n = file.read_at(0, magic, sizeof magic);
    return sniff(magic, n);
}

// Opens the file with libvips (which reads the header only), refuses pictures over the size
// limit and reads a TIFF's calibration. Pixels are decoded only when asked for.
VImage open_with_vips(const File& file, Format format, std::optional<PixelSize>* pixel_size) {
    ::lseek(file.fd(), 0, SEEK_SET);
    const VSource source = VSource::new_from_descriptor(file.fd());
    VImage loaded = load_with_vips(format, source);
    check_pixel_count(file, static_cast<std::uint64_t>(loaded.width()),
                      static_cast<std::uint64_t>(loaded.height()));
    if (pixel_size && format == Format::tiff) {
        const char* description = nullptr;
        if (vips_image_get_typeof(loaded.get_image(), VIPS_META_IMAGEDESCRIPTION) != 0) {
            vips_image_get_string(loaded.get_image(), VIPS_META_IMAGEDESCRIPTION, &description);
        }
        *pixel_size = tiff_calibration(loaded, description ? description : "", 0);
    }
    return loaded;
}

[[noreturn]] void fail_undecodable(const File& file, Format format, const VError& e) {
    const std::string why = vips_reason(e);
    if (format == Format::tiff) {
        // Paths that open a TIFF without checking its directories first (its size alone).
        const TiffPages first = read_tiff_pages(
            [&file](std::uint64_t offset, void* buf, std::size_t n) { return file.read_at(offset, buf, n); },
            file.size(), 1);
        if (!first.pages.empty()) refuse_sample_type(file, first.pages.front());
    }
    file.fail(std::string("the ") + format_name(format) +
              " data could not be decoded; the file may be damaged or incomplete" +
              (why.empty() ? std::string() : " (" + why + ")"));
}

// ---------------------------------------------------------------------------------------------
// Data: samples of more than 8 bits, several channels or several planes

VipsBandFormat vips_format_of(SampleType type) {
    switch (type) {
        case SampleType::u8: return VIPS_FORMAT_UCHAR;
        case SampleType::u16: return VIPS_FORMAT_USHORT;
        case SampleType::f32: break;
    }
    return VIPS_FORMAT_FLOAT;
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void check_channel_count(const File& file, int channels) {
    if (channels > kMaxChannels) {
        file.fail("the picture has " + std::to_string(channels) + " channels; pictures of more than " +
                  std::to_string(kMaxChannels) + " channels are not opened");
    }
}

// What one plane of data holds while it is read and shown, in samples of its type: the samples
// of every channel and, per channel, the tables that do not shrink with the picture (the
// histogram, kept twice with the preview, and what is_counted_by_rows and map_planes add for
// large planes), rounded up.
std::uint64_t plane_cost_samples(const ImageInfo& info) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    const auto channels = static_cast<std::uint64_t>(info.layout.channels);
    const std::uint64_t bytes = sample_bytes(info.type);
    const std::uint64_t table_bytes = channel_table_bytes(info.type, pixels);
    return pixels * channels + (channels * table_bytes + bytes - 1) / bytes;
}

// The shape of a page as the layout sees it: only grey and RGB samples are data; palettes,
// CMYK, YCbCr, Lab … are pictures.
PageShape shape_of(const TiffPage& p) {
    PageShape s;
    s.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.check.width, 0xFFFFFFFFu));
    s.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.check.height, 0xFFFFFFFFu));
    s.samples = 0;
    if (p.photometric == 1 && p.samples > p.alpha_samples) {
        s.samples = p.samples - p.alpha_samples;
    } else if (p.photometric == 2 && p.samples >= 3) {
        s.samples = 3;
    }
    s.bits = p.bits;
    s.sample_format = p.sample_format;
    s.photometric = p.photometric;
    s.reduced = p.reduced;
    s.damaged = !p.check.problem.empty();
    return s;
}

SeriesFacts series_facts(const TiffPages& tiff, const std::string& name) {
    SeriesFacts f;
    for (const TiffPage& p : tiff.pages) {
        PageShape shape = shape_of(p);
        // A page of more samples than channels are opened is refused when it is read; it ends
        // its run, so no layout has an entry for each of its samples on every page.
        if (shape.samples > static_cast<std::uint32_t>(kMaxChannels)) shape.damaged = true;
        f.pages.push_back(shape);
    }
    f.description = tiff.description;
    f.imagej = parse_imagej_metadata(tiff.imagej_data, tiff.imagej_counts);
    f.file_name = name;
    return f;
}

// What a list says of a picture of a TIFF, from its first page's directory.
SeriesSummary summary_of(const StackSeries& s, const PageShape& page) {
    SeriesSummary out;
    out.name = s.name;
    out.width = static_cast<int>(std::min<std::uint32_t>(page.width, std::numeric_limits<int>::max()));
    out.height = static_cast<int>(std::min<std::uint32_t>(page.height, std::numeric_limits<int>::max()));
    out.type = page.bits <= 8 ? SampleType::u8 : page.bits <= 16 ? SampleType::u16 : SampleType::f32;
    out.channels = s.layout.channels;
    out.slices = s.layout.slices;
    out.frames = s.layout.frames;
    const bool one_plane = out.slices == 1 && out.frames == 1 && static_cast<std::uint32_t>(out.channels) == page.samples;
    out.picture = page.samples == 0 || (page.bits == 8 && one_plane && (page.samples == 1 || page.samples == 3));
    return out;
}

// The resolutions of a TIFF picture whose first page is `page`: its SubIFDs when each is
// smaller than the one before, else the reduced pages that follow it.
std::vector<ImageLevel> tiff_levels(const TiffPages& tiff, const StackSeries& s) {
    const TiffPage& first = tiff.pages[s.first_page];
    std::vector<ImageLevel> levels{{static_cast<int>(first.check.width), static_cast<int>(first.check.height), -1, -1}};
    const auto smaller = [&levels](std::uint64_t w, std::uint64_t h) {
        return w > 0 && h > 0 && w <= static_cast<std::uint64_t>(levels.back().width) &&
               h <= static_cast<std::uint64_t>(levels.back().height) &&
               (w < static_cast<std::uint64_t>(levels.back().width) || h < static_cast<std::uint64_t>(levels.back().height));
    };
    for (std::size_t k = 0; k < first.subifds.size(); ++k) {
        const TiffPage& sub = first.subifds[k];
        if (!sub.check.problem.empty() || !smaller(sub.check.width, sub.check.height)) break;
        levels.push_back({static_cast<int>(sub.check.width), static_cast<int>(sub.check.height), -1, static_cast<int>(k)});
    }
    if (levels.size() > 1) return levels;
    for (const std::uint32_t page : s.reduced_pages) {
        const TiffPage& p = tiff.pages[page];
        if (!smaller(p.check.width, p.check.height)) break;
        levels.push_back({static_cast<int>(p.check.width), static_cast<int>(p.check.height), static_cast<int>(page), -1});
    }
    return levels;
}

// What the header of a picture's first page says about its data. `page` and `series` are the
// TIFF's (null for other formats).
ImageInfo classify(const File& file, Format format, const VImage& loaded, const TiffPages& tiff,
                   const StackSeries* series) {
    ImageInfo info;
    info.width = loaded.width();
    info.height = loaded.height();
    const VipsBandFormat band_format = loaded.format();
    const VipsInterpretation kind = loaded.guess_interpretation();
    const bool grey_kind = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16 ||
                           loaded.bands() < 3;
    info.grey = kind != VIPS_INTERPRETATION_CMYK && grey_kind;
    info.rgb = !info.grey;
    info.layout.channels = info.grey ? 1 : 3;
    info.layout.hints.resize(static_cast<std::size_t>(info.layout.channels));
    info.levels = {{info.width, info.height, -1, -1}};

    int samples = 0;
    StackLayout layout;
    const TiffPage* page = nullptr;
    if (format == Format::tiff) {
        page = &tiff.pages[series->first_page];
        samples = static_cast<int>(shape_of(*page).samples);
        layout = series->layout;
        info.levels = tiff_levels(tiff, *series);
        info.tiled = page->tiled;
        for (const PlaneRef& r : layout.planes) {
            const TiffPage& p = tiff.pages[r.page];
            if (!info.tiled && info.levels.size() == 1) check_pixel_count(file, p.check.width, p.check.height);
        }
    } else if (format == Format::png) {
        samples = loaded.bands() >= 3 ? 3 : 1;
        layout = stack_layout({1, samples, {}, {}, {}});
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    if (pixels > kMaxDecodePixels) {
        // Only a picture that can be read a region at a time is opened.
        if (!info.tiled && info.levels.size() == 1) {
            check_pixel_count(file, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height));
        }
        info.large = true;
    }
    if (samples == 0) return info;
    if (band_format == VIPS_FORMAT_COMPLEX || band_format == VIPS_FORMAT_DPCOMPLEX) {
        file.fail("pictures of complex numbers are not supported");
    }
    if (loaded.bands() < samples) return info;  // the decoder disagrees with the directory
    // Before the layout, which has an entry for every sample of every page.
    check_channel_count(file, samples);

    check_channel_count(file, layout.channels);
    const bool deep = band_format != VIPS_FORMAT_UCHAR;
    const bool one_plane = layout.slices == 1 && layout.frames == 1 && layout.channels == samples;
    if (!deep && one_plane && (samples == 1 || samples == 3)) return info;  // an 8-bit picture

    info.picture = false;
    info.type = band_format == VIPS_FORMAT_UCHAR    ? SampleType::u8
                : band_format == VIPS_FORMAT_USHORT ? SampleType::u16
                                                    : SampleType::f32;
    info.grey = layout.channels == 1;
    info.rgb = samples == 3 && layout.channels == 3 && (format == Format::png || page->photometric == 2);
    info.layout = std::move(layout);
    // A large picture is read a region at a time, which the same rule bounds (check_region).
    if (!info.large && plane_cost_samples(info) > kMaxDecodeSamples) {
        file.fail("the picture has " + std::to_string(info.layout.channels) + " channels of " +
                  std::to_string(info.width) + " x " + std::to_string(info.height) +
                  " px, more than " + grouped(kMaxDecodeSamples) +
                  " samples in all (each channel's tables counted); such pictures are not opened");
    }
    return info;
}

// Opens one page of the file (TIFF; one of its SubIFDs when subifd >= 0) or the file's only
// picture. Random access reads only what a region asks for.
VImage open_page(const File& file, Format format, int page, int subifd = -1, bool random = false) {
    ::lseek(file.fd(), 0, SEEK_SET);
    const VSource source = VSource::new_from_descriptor(file.fd());
    if (format == Format::tiff) {
        vips::VOption* options = VImage::option()
                               ->set("page", page)
                               ->set("access", random ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL)
                               ->set("fail_on", VIPS_FAIL_ON_ERROR);
        if (subifd >= 0) options->set("subifd", subifd);
        return VImage::tiffload_source(source, options);
    }
    return load_with_vips(format, source);
}

// A level of a whole-slide scan, as 8-bit RGB.
VImage open_slide_level(const File& file, int level) {
    return VImage::openslideload(file.path().c_str(), VImage::option()
                                                          ->set("level", level)
                                                          ->set("rgb", true)
                                                          ->set("access", VIPS_ACCESS_RANDOM));
}

template <class T>
void copy_samples(const std::uint8_t* src_row, int bands, int band, int w, SamplePlane& plane, int y) {
    const T* src = reinterpret_cast<const T*>(src_row);
    T* dst = plane.row<T>(y);
    if (bands == 1) {
        std::memcpy(dst, src, static_cast<std::size_t>(w) * sizeof(T));
        return;
    }
    for (int x = 0; x < w; ++x) dst[x] = src[static_cast<std::size_t>(x) * static_cast<std::size_t>(bands) + static_cast<std::size_t>(band)];
}

// The histograms of integer planes, counted on a second core a band of rows at a time while
// the reader decodes the next ones: the rows are still in cache, and on two cores the counting
// costs no time of its own. Float planes (whose bins need the range first) are counted after.
class BackgroundCounts {
public:
    static constexpr int kBand = 64;

    explicit BackgroundCounts(const std::vector<SamplePlane>& planes) : planes_(planes) {
        const bool integer = !planes.empty() && planes.front().type() != SampleType::f32 &&
                             g_count_planes.load(std::memory_order_relaxed);
        const bool large = !planes.empty() && static_cast<std::uint64_t>(planes.front().width()) *
                                                      static_cast<std::uint64_t>(planes.front().height()) >=
                                                  kTabledPixels;
        if (!integer || !large || worker_count() < 2) return;
        for (const SamplePlane& p : planes) counters_.emplace_back(p.type());
        worker_ = std::jthread([this] { run(); });
    }
    ~BackgroundCounts() {
        // A read that failed: the counts are not wanted.
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
            bands_.clear();
        }
        wake_.notify_all();
    }
    // Rows [y0, y1) of plane c are written.
    void rows_written(int c, int y0, int y1) {
        if (!worker_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            bands_.push_back({c, y0, y1});
        }
        wake_.notify_one();
    }
    std::vector<Histogram> finish() {
        std::vector<Histogram> out;
        if (!worker_.joinable()) {
            for (const SamplePlane& p : planes_) out.push_back(histogram_of(p));
            return out;
        }
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        worker_.join();
        for (const RowCounter& c : counters_) out.push_back(c.histogram());
        return out;
    }

private:
    struct Band {
        int channel, y0, y1;
    };
    void run() {
        for (;;) {
            Band b{};
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !bands_.empty() || done_; });
                if (bands_.empty()) return;  // done and nothing left
                b = bands_.front();
                bands_.pop_front();
            }
            counters_[static_cast<std::size_t>(b.channel)].count(planes_[static_cast<std::size_t>(b.channel)], b.y0, b.y1);
        }
    }

    const std::vector<SamplePlane>& planes_;
    std::vector<RowCounter> counters_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Band> bands_;
    bool done_ = false;
    std::jthread worker_;
};

// Copies the requested samples (band, plane) of a page into their planes, handing each band of
// finished rows to `counts`.
void render_samples(const VImage& pixels, const std::vector<std::pair<int, SamplePlane*>>& targets,
                    const std::vector<int>& channels, BackgroundCounts& counts) {
    const int w = pixels.width(), h = pixels.height(), bands = pixels.bands();
    const std::int64_t row_bytes = std::int64_t{w} * bands * static_cast<std::int64_t>(sample_bytes(targets.front().second->type()));
    int counted = 0;
    for_each_row(pixels, row_bytes, [&](int y, const std::uint8_t* src) {
        for (const auto& [band, plane] : targets) {
            switch (plane->type()) {
                case SampleType::u8: copy_samples<std::uint8_t>(src, bands, band, w, *plane, y); break;
                case SampleType::u16: copy_samples<std::uint16_t>(src, bands, band, w, *plane, y); break;
                case SampleType::f32: copy_samples<float>(src, bands, band, w, *plane, y); break;
            }
        }
        if (y + 1 - counted >= BackgroundCounts::kBand || y + 1 == h) {
            for (const int c : channels) counts.rows_written(c, counted, y + 1);
            counted = y + 1;
        }
    });
}

SamplePlane plane_to_fill(int width, int height, SampleType type) {
    SamplePlane out(width, height, type);
    const int fill = g_decode_fill.load(std::memory_order_relaxed);
    if (fill >= 0 && !out.empty()) std::memset(out.data(), fill, out.byte_size());
    return out;
}

// A region to read instead of the whole picture: (x, y, w, h) in the pixels of a level.
struct RegionRead {
    int level = 0;
    ImageRegion region{0, 0, 1, 1};
};

// The part of a region that lies inside a w x h picture; empty (w or h 0) when none does.
ImageRegion inside_of(const ImageRegion& r, int w, int h) {
    const int x0 = std::clamp(r[0], 0, w), y0 = std::clamp(r[1], 0, h);
    const int x1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[0]) + r[2], 0, w));
    const int y1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[1]) + r[3], 0, h));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void check_region(const File& file, const ImageInfo& info, const RegionRead& read) {
    if (read.level < 0 || static_cast<std::size_t>(read.level) >= info.levels.size()) {
        file.fail("the picture has no resolution level " + std::to_string(read.level));
    }
    const ImageRegion& r = read.region;
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(r[2], 0)) * static_cast<std::uint64_t>(std::max(r[3], 0));
    const std::uint64_t channels = info.picture ? 1 : static_cast<std::uint64_t>(std::max(info.layout.channels, 1));
    if (r[2] < 1 || r[3] < 1 || pixels > kMaxDecodePixels || pixels * channels > kMaxDecodeSamples) {
        file.fail("a region of " + std::to_string(r[2]) + " x " + std::to_string(r[3]) +
                  " px cannot be read at once; pictures of more than " + grouped(kMaxDecodePixels) +
                  " pixels are read at a lower resolution");
    }
}

// The libvips image of the page (or its level) that holds plane page `page`.
VImage open_level_page(const File& file, Format format, const ImageInfo& info, std::uint32_t page, int level,
                       const TiffPages& tiff) {
    const ImageLevel& l = info.levels[static_cast<std::size_t>(level)];
    const int at = l.page >= 0 ? l.page : static_cast<int>(page);
    if (format == Format::tiff) {
        if (static_cast<std::size_t>(at) >= tiff.pages.size()) file.fail("the TIFF file has no page " + std::to_string(at + 1));
        const TiffPage& p = tiff.pages[static_cast<std::size_t>(at)];
        if (!p.check.problem.empty()) file.fail(p.check.problem);
        if (l.subifd >= 0) {
            if (static_cast<std::size_t>(l.subifd) >= p.subifds.size()) {
                file.fail("page " + std::to_string(at + 1) + " has no reduced resolution " + std::to_string(l.subifd + 1));
            }
            const TiffPage& sub = p.subifds[static_cast<std::size_t>(l.subifd)];
            if (!sub.check.problem.empty()) file.fail(sub.check.problem);
        }
    }
    VImage img = open_page(file, format, at, l.subifd, true);
    if (img.width() != l.width || img.height() != l.height) {
        file.fail("page " + std::to_string(at + 1) + " is " + std::to_string(img.width()) + " x " +
                  std::to_string(img.height()) + " px at resolution " + std::to_string(level + 1) + ", not " +
                  std::to_string(l.width) + " x " + std::to_string(l.height) + " px like the picture's first page");
    }
    return img;
}

// Copies samples of `inside` (a region of the page) into planes at (dx, dy).
void copy_region_samples(const VImage& img, const ImageRegion& inside, int dx, int dy,
                         const std::vector<std::pair<int, SamplePlane*>>& targets) {
    if (inside[2] <= 0 || inside[3] <= 0) return;
    const VImage part = img.crop(inside[0], inside[1], inside[2], inside[3]);
    const int w = part.width(), bands = part.bands();
    const std::size_t bps = sample_bytes(targets.front().second->type());
    const std::int64_t row_bytes = std::int64_t{w} * bands * static_cast<std::int64_t>(bps);
    for_each_row(part, row_bytes, [&](int y, const std::uint8_t* src) {
        for (const auto& [band, plane] : targets) {
            std::uint8_t* dst = plane->data() + plane->stride() * static_cast<std::size_t>(y + dy) +
                                static_cast<std::size_t>(dx) * bps;
            for (int x = 0; x < w; ++x) {
                std::memcpy(dst + static_cast<std::size_t>(x) * bps,
                            src + (static_cast<std::size_t>(x) * static_cast<std::size_t>(bands) + static_cast<std::size_t>(band)) * bps, bps);
            }
        }
    });
}

void check_plane(const File& file, const StackLayout& layout, int z, int t) {
    if (z < 0 || z >= layout.slices || t < 0 || t >= layout.frames) {
        file.fail("the picture has no slice " + std::to_string(z + 1) + " of frame " +
                  std::to_string(t + 1) + " (it has " + std::to_string(layout.slices) +
                  " slices and " + std::to_string(layout.frames) + " frames)");
    }
}

// The planes of slice z and frame t of a data file whose header gave info: whole, or a region
// of one of its levels.
PlaneSet decode_planes(const File& file, Format format, const ImageInfo& info, const TiffPages& tiff,
                       int z, int t, const std::optional<RegionRead>& region = std::nullopt,
                       bool histograms = true) {
    const StackLayout& layout = info.layout;
    check_plane(file, layout, z, t);
    if (info.large && !region) {
        check_pixel_count(file, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height));
    }
    if (region) check_region(file, info, *region);
    PlaneSet out;
    out.z = z;
    out.t = t;
    const int w = region ? region->region[2] : info.width;
    const int h = region ? region->region[3] : info.height;
    std::vector<std::pair<std::uint32_t, int>> by_page;  // page, channel
    for (int c = 0; c < layout.channels; ++c) {
        if (region) {
            SamplePlane p(w, h, info.type);
            if (!p.empty()) std::memset(p.data(), 0, p.byte_size());
            out.channels.push_back(std::move(p));
        } else {
            out.channels.push_back(plane_to_fill(w, h, info.type));
        }
        by_page.emplace_back(layout.at(c, z, t).page, c);
    }
    std::sort(by_page.begin(), by_page.end());
    std::optional<BackgroundCounts> counts;
    if (!region) counts.emplace(out.channels);
    ImageRegion inside{0, 0, w, h};
    for (std::size_t i = 0; i < by_page.size();) {
        const std::uint32_t page = by_page[i].first;
        VImage img;
        if (region) {
            img = open_level_page(file, format, info, page, region->level, tiff);
        } else {
            if (format == Format::tiff) {
                if (page >= tiff.pages.size()) file.fail("the TIFF file has no page " + std::to_string(page + 1));
                const TiffPage& p = tiff.pages[page];
                if (!p.check.problem.empty()) file.fail(p.check.problem);
            }
            img = open_page(file, format, static_cast<int>(page));
            if (img.width() != info.width || img.height() != info.height) {
                file.fail("page " + std::to_string(page + 1) + " is " + std::to_string(img.width()) +
                          " x " + std::to_string(img.height()) + " px, unlike the first page");
            }
        }
        if (img.format() != vips_format_of(info.type)) img = img.cast(vips_format_of(info.type));
        std::vector<std::pair<int, SamplePlane*>> targets;
        std::vector<int> channels;
        for (; i < by_page.size() && by_page[i].first == page; ++i) {
            const int c = by_page[i].second;
            const int band = layout.at(c, z, t).sample;
            if (band >= img.bands()) file.fail("page " + std::to_string(page + 1) + " has fewer samples than its directory says");
            targets.emplace_back(band, &out.channels[static_cast<std::size_t>(c)]);
            channels.push_back(c);
        }
        if (region) {
            inside = inside_of(region->region, img.width(), img.height());
            copy_region_samples(img, inside, inside[0] - region->region[0], inside[1] - region->region[1], targets);
        } else {
            render_samples(img, targets, channels, *counts);
        }
    }
    if (!histograms || !g_count_planes.load(std::memory_order_relaxed)) return out;
    if (counts) {
        out.histograms = counts->finish();
    } else {
        // Only what lies inside the picture is counted.
        const bool whole = inside == ImageRegion{0, 0, w, h};
        for (const SamplePlane& p : out.channels) {
            out.histograms.push_back(whole ? histogram_of(p)
                                           : histogram_of(crop_plane(p, inside[0] - region->region[0],
                                                                     inside[1] - region->region[1], inside[2], inside[3])));
        }
    }
    return out;
}

// The projection of frame t, one slice after the other.
PlaneSet decode_projection(const File& file, Format format, const ImageInfo& info, const TiffPages& tiff,
                           const Projection& projection, int t, const std::optional<RegionRead>& region = std::nullopt) {
    const StackLayout& layout = info.layout;
    if (projection.first < 0 || projection.last < projection.first || projection.last >= layout.slices) {
        file.fail("the picture has no slices " + std::to_string(projection.first + 1) + " to " +
                  std::to_string(projection.last + 1) + " (it has " + std::to_string(layout.slices) + ")");
    }
    check_plane(file, layout, projection.first, t);
    ProjectionFold fold(projection.method);
    for (int z = projection.first; z <= projection.last; ++z) {
        fold.add(decode_planes(file, format, info, tiff, z, t, region, false).channels);
    }
    PlaneSet out;
    out.z = projection.first;
    out.t = t;
    out.projection = projection;
    out.channels = fold.finish();
    if (!g_count_planes.load(std::memory_order_relaxed)) return out;
    ImageRegion inside{0, 0, out.channels.empty() ? 0 : out.channels.front().width(),
                       out.channels.empty() ? 0 : out.channels.front().height()};
    if (region) {
        const ImageLevel& l = info.levels[static_cast<std::size_t>(region->level)];
        const ImageRegion in = inside_of(region->region, l.width, l.height);
        inside = {in[0] - region->region[0], in[1] - region->region[1], in[2], in[3]};
    }
    for (const SamplePlane& p : out.channels) {
        const bool whole = inside == ImageRegion{0, 0, p.width(), p.height()};
        out.histograms.push_back(whole ? histogram_of(p) : histogram_of(crop_plane(p, inside[0], inside[1], inside[2], inside[3])));
    }
    return out;
}

// A file opened and checked: its format, TIFF pages, the picture chosen and what its header
// says, and the libvips image of that picture's first page (header only).
struct Opened {
    Format format = Format::unknown;
    TiffPages tiff;
    ImageInfo info;
    VImage first;
    std::uint32_t first_page = 0;  // of a TIFF's picture
};

// A slide scan's numbers, as the slide library names them in the picture's metadata.
std::optional<std::string> vips_text(const VImage& img, const char* name) {
    VipsImage* v = img.get_image();
    if (vips_image_get_typeof(v, name) == 0) return std::nullopt;
    char* text = nullptr;
    if (vips_image_get_as_string(v, name, &text) != 0 || text == nullptr) return std::nullopt;
    std::string out = text;
    g_free(text);
    return out;
}

std::optional<long long> vips_whole(const VImage& img, const std::string& name) {
    const auto text = vips_text(img, name.c_str());
    if (!text) return std::nullopt;
    const auto v = parse_decimal(*text);
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 1e12 || std::floor(*v) != *v) return std::nullopt;
    return static_cast<long long>(*v);
}

// True when the slide library reads the file as a scan of its own vendor's (not a plain tiled
// TIFF, which the TIFF reader handles).
bool is_whole_slide(const File& file) {
    return vips_foreign_is_a("openslideload", file.path().c_str()) != 0;
}

// A whole-slide scan: its levels, calibration and 8-bit colour.
Opened open_slide(const File& file, std::optional<PixelSize>* pixel_size) {
    Opened o;
    o.format = Format::tiff;
    o.first = open_slide_level(file, 0);
    ImageInfo& info = o.info;
    info.width = o.first.width();
    info.height = o.first.height();
    info.rgb = true;
    info.whole_slide = true;
    info.tiled = true;
    info.layout.channels = 3;
    info.layout.hints.resize(3);
    const long long count = vips_whole(o.first, "openslide.level-count").value_or(1);
    for (long long k = 0; k < std::min<long long>(count, 64); ++k) {
        const std::string at = "openslide.level[" + std::to_string(k) + "].";
        const auto w = vips_whole(o.first, at + "width"), h = vips_whole(o.first, at + "height");
        if (!w || !h || *w < 1 || *h < 1 || *w > std::numeric_limits<int>::max() || *h > std::numeric_limits<int>::max()) break;
        if (k == 0 && (*w != info.width || *h != info.height)) break;
        if (k > 0 && (*w > info.levels.back().width || *h > info.levels.back().height)) break;
        info.levels.push_back({static_cast<int>(*w), static_cast<int>(*h), -1, -1});
    }
    if (info.levels.empty()) info.levels.push_back({info.width, info.height, -1, -1});
    info.large = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > kMaxDecodePixels;
    if (pixel_size) {
        pixel_size->reset();
        const auto mpp = [&](const char* name) -> std::optional<double> {
            const auto text = vips_text(o.first, name);
            return text ? parse_decimal(*text) : std::nullopt;
        };
        const auto x = mpp("openslide.mpp-x"), y = mpp("openslide.mpp-y");
        if (x && plausible_pixel_size_um(*x)) {
            const double yy = y && plausible_pixel_size_um(*y) ? *y : *x;
            *pixel_size = PixelSize{*x, yy};
        }
    }
    return o;
}

// Everything decode_image does before decoding pixels, for picture `series` of the file; BMP
// and refused formats are handled by the caller.
Opened open_checked(const File& file, Format format, std::optional<PixelSize>* pixel_size, int series = 0) {
    Opened o;
    o.format = format;
    check_container(file, format, &o.tiff);
    if (format != Format::tiff) {
        if (series != 0) file.fail("the file holds one picture; there is no picture " + std::to_string(series + 1));
        o.first = open_with_vips(file, format, pixel_size);
        o.info = classify(file, format, o.first, o.tiff, nullptr);
        return o;
    }
    if (is_whole_slide(file)) {
        if (series != 0) file.fail("the slide holds one picture; there is no picture " + std::to_string(series + 1));
        return open_slide(file, pixel_size);
    }
    check_channel_count(file, static_cast<int>(shape_of(o.tiff.pages.front()).samples));
    const std::vector<StackSeries> all = stack_series(series_facts(o.tiff, file_name_of(file.path())));
    if (series < 0 || static_cast<std::size_t>(series) >= all.size()) {
        file.fail("the file holds " + std::to_string(all.size()) + (all.size() == 1 ? " picture" : " pictures") +
                  "; there is no picture " + std::to_string(series + 1));
    }
    const StackSeries& chosen = all[static_cast<std::size_t>(series)];
    const TiffPage& page = o.tiff.pages[chosen.first_page];
    if (!page.check.problem.empty()) file.fail(page.check.problem);
    o.first = open_page(file, format, static_cast<int>(chosen.first_page));
    o.first_page = chosen.first_page;
    o.info = classify(file, format, o.first, o.tiff, &chosen);
    o.info.series = series;
    if (all.size() > 1) {
        const SeriesFacts facts = series_facts(o.tiff, {});
        for (const StackSeries& s : all) o.info.series_list.push_back(summary_of(s, facts.pages[s.first_page]));
    }
    if (pixel_size) {
        const int ome_image = chosen.layout.source == StackSource::ome ? chosen.ome_image : 0;
        *pixel_size = tiff_calibration(o.first, o.tiff.description, ome_image);
    }
    return o;
}

// Refuses what decode_image refuses before any pixel; true for BMP (decoded here, a picture).
bool refuse_unsupported(const File& file, Format format) {
    switch (format) {
        case Format::unknown:
        case Format::avif:
            file.fail(std::string("not a supported image file (JPEG, PNG, TIFF, GIF, BMP") +
                      (heif_available() ? ", HEIC or HEIF)" : ")"));
        case Format::heif:
            if (!heif_available()) {
                file.fail("HEIC/HEIF pictures need the HEIF decoder of the image library, "
                          "which is not installed");
            }
            return false;
        case Format::bmp:
            return true;
        default:
            return false;
    }
}

// What a BMP's header says: always an 8-bit colour picture.
ImageInfo bmp_info(const RgbImage& img) {
    ImageInfo info;
    info.width = img.width();
    info.height = img.height();
    info.rgb = true;
    info.layout.channels = 3;
    info.layout.hints.resize(3);
    info.levels = {{info.width, info.height, -1, -1}};
    return info;
}

// An 8-bit picture's pixels from the libvips image of its first page.
RgbImage picture_pixels(const VImage& loaded) {
    const VImage pixels = to_rgb8_or_grey8(loaded);
    RgbImage out = buffer_to_fill(pixels.width(), pixels.height());
    render_rows(pixels, out);
    return out;
}

// A region of one level of an 8-bit picture, black outside it.
RgbImage picture_region(const File& file, const Opened& o, const RegionRead& read) {
    check_region(file, o.info, read);
    const ImageLevel& l = o.info.levels[static_cast<std::size_t>(read.level)];
    VImage img;
    if (o.info.whole_slide) {
        img = open_slide_level(file, read.level);
        if (img.width() != l.width || img.height() != l.height) file.fail("the slide's levels do not match its header");
    } else {
        img = open_level_page(file, o.format, o.info, o.first_page, read.level, o.tiff);
    }
    const ImageRegion& r = read.region;
    RgbImage out(r[2], r[3]);
    const ImageRegion inside = inside_of(r, img.width(), img.height());
    if (inside[2] <= 0 || inside[3] <= 0) return out;
    const VImage pixels = to_rgb8_or_grey8(img.crop(inside[0], inside[1], inside[2], inside[3]));
    const int bands = pixels.bands();
    const int dx = inside[0] - r[0], dy = inside[1] - r[1];
    for_each_row(pixels, std::int64_t{pixels.width()} * bands, [&](int y, const std::uint8_t* src) {
        std::uint8_t* dst = out.row(y + dy) + 3 * static_cast<std::size_t>(dx);
        if (bands == 3) {
            std::memcpy(dst, src, 3 * static_cast<std::size_t>(pixels.width()));
        } else {
            for (int x = 0; x < pixels.width(); ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        }
    });
    return out;
}

}  // namespace

std::string series_text(const SeriesSummary& s, int index) {
    std::string out = s.name.empty() ? "Picture " + std::to_string(index + 1) : s.name;
    out += " \u00b7 " + std::to_string(s.width) + " \u00d7 " + std::to_string(s.height) + " px";
    if (!s.picture) out += ", " + data_description(s.type, s.channels, s.slices, s.frames);
    return out;
}

DisplaySettings plane_defaults(const ImageInfo& info, const PlaneRequest& r, MergeColours colours) {
    const SampleType type = r.projection ? projected_type(info.type, r.projection->method) : info.type;
    DisplaySettings d = default_display(info.layout.channels, info.layout.slices, type, info.layout.hints,
                                        info.rgb ? MergeColours::red_green : colours);
    d.z = r.z;
    d.t = r.t;
    d.projection = r.projection;
    return d;
}

DisplaySettings default_display_of(const ImageInfo& info, const PlaneSet& planes, MergeColours colours) {
    DisplaySettings d = plane_defaults(info, PlaneRequest{planes.z, planes.t, planes.projection}, colours);
    resolve_windows(d, planes.histograms, info.rgb);
    return d;
}

namespace {

// A stdio stream of its own over an opened file, at its start and not yet read from; nullptr
// when none can be made.
std::FILE* stream_of(const File& file) {
    const int fd = ::dup(file.fd());
    if (fd < 0) return nullptr;
    std::FILE* f = ::lseek(fd, 0, SEEK_SET) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (f == nullptr) ::close(fd);
    return f;
}

// The header of a JPEG file; none when libjpeg cannot read it.
std::optional<JpegHeader> header_of_jpeg(const File& file) {
    std::FILE* f = stream_of(file);
    std::optional<JpegHeader> h = jpeg_header(f);
    if (f != nullptr) std::fclose(f);
    return h;
}

// What an 8-bit picture of that size says of itself, as classify says it of a JPEG.
ImageInfo picture_info(int w, int h, bool grey) {
    ImageInfo info;
    info.width = w;
    info.height = h;
    info.grey = grey;
    info.rgb = !grey;
    info.layout.channels = grey ? 1 : 3;
    info.layout.hints.resize(static_cast<std::size_t>(info.layout.channels));
    info.levels = {{w, h, -1, -1}};
    return info;
}

// A JPEG of the kinds read straight through libjpeg, from its header alone; none for others.
std::optional<ImageInfo> plain_jpeg_info(const File& file) {
    const std::optional<JpegHeader> h = header_of_jpeg(file);
    if (!h || !h->plain) return std::nullopt;
    return picture_info(h->width, h->height, h->grey);
}

}  // namespace

ImageInfo read_image_header(const std::string& path, int series) {
    {
        const File file(path);
        if (file_format(file) == Format::jpeg && series == 0) {
            if (std::optional<ImageInfo> info = plain_jpeg_info(file)) {
                check_pixel_count(file, static_cast<std::uint64_t>(info->width), static_cast<std::uint64_t>(info->height));
                return *std::move(info);
            }
        }
    }
    return read_image_info(path, series);
}

ImageInfo read_image_info(const std::string& path, int series) {
    const File file(path);
    const Format format = file_format(file);
    if (format == Format::jpeg && series == 0) {
        // The common JPEGs need no libvips: the container walk and the header say it all, and
        // an export of them never starts it.
        check_container(file, format);
        if (std::optional<ImageInfo> info = plain_jpeg_info(file)) return *std::move(info);
    }
    init_library(nullptr);
    if (refuse_unsupported(file, format)) {
        if (series != 0) file.fail("the file holds one picture; there is no picture " + std::to_string(series + 1));
        return bmp_info(decode_bmp(file));
    }
    try {
        std::optional<PixelSize> pixel_size;
        ImageInfo info = open_checked(file, format, &pixel_size, series).info;
        info.pixel_size = pixel_size;
        return info;
    } catch (const VError& e) {
        fail_undecodable(file, format, e);
    }
}

namespace {

// The file opened again for a read of what info describes; refused when it has changed since.
Opened reopen(const File& file, Format format, const ImageInfo& info) {
    if (refuse_unsupported(file, format)) file.fail("the file has changed since it was opened; open it again");
    Opened o = open_checked(file, format, nullptr, info.series);
    ImageInfo now = o.info;
    now.pixel_size = info.pixel_size;
    if (!(now == info)) file.fail("the file has changed since it was opened; open it again");
    return o;
}

template <class Read>
auto read_reopened(const std::string& path, const ImageInfo& info, Read&& read) {
    init_library(nullptr);
    const File file(path);
    const Format format = file_format(file);
    try {
        const Opened o = reopen(file, format, info);
        return read(file, o);
    } catch (const VError& e) {
        fail_undecodable(file, format, e);
    }
}

}  // namespace

PlaneSet read_planes(const std::string& path, const ImageInfo& info, int z, int t) {
    init_library(nullptr);
    if (info.picture && !info.large) {
        if (z != 0 || t != 0) throw ImageError(path + ": a picture has only one plane");
        DecodedFile f = decode_file(path, {}, false, info.series);
        if (f.picture.width() != info.width || f.picture.height() != info.height) {
            throw ImageError(path + ": the file has changed since it was opened; open it again");
        }
        return picture_planes(f.picture, info.grey);
    }
    return read_reopened(path, info, [&](const File& file, const Opened& o) {
        if (info.picture) check_pixel_count(file, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height));
        return decode_planes(file, o.format, info, o.tiff, z, t);
    });
}

namespace {

// One plane of data read strip by strip: a page image (on a descriptor of its own, so that the
// pages are read side by side) for each page that holds a channel asked for.
class FileStrips final : public SampleStrips {
public:
    FileStrips(const std::string& path, const ImageInfo& info, int z, int t, const std::vector<bool>& wanted)
        : file_(path), info_(info) {
        init_library(nullptr);
        format_ = file_format(file_);
        try {
            const Opened o = reopen(file_, format_, info);
            const StackLayout& layout = info.layout;
            check_plane(file_, layout, z, t);
            check_pixel_count(file_, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height));
            strips_.resize(static_cast<std::size_t>(layout.channels));
            for (int c = 0; c < layout.channels; ++c) {
                if (!wanted.empty() && (static_cast<std::size_t>(c) >= wanted.size() || !wanted[static_cast<std::size_t>(c)])) {
                    continue;
                }
                const PlaneRef at = layout.at(c, z, t);
                auto page = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.page == at.page; });
                if (page == pages_.end()) {
                    pages_.push_back(open_page_of(o, at.page));
                    page = pages_.end() - 1;
                }
                if (at.sample >= page->image.bands()) {
                    file_.fail("page " + std::to_string(at.page + 1) + " has fewer samples than its directory says");
                }
                page->targets.emplace_back(at.sample, c);
            }
        } catch (const VError& e) {
            fail_undecodable(file_, format_, e);
        }
    }

    Run read(int y, int n) override {
        if (y < next_ || n < 1 || y + n > info_.height) file_.fail("the samples of a plane are read in order");
        size_strips(n);
        try {
            for (Page& p : pages_) {
                p.region.prepare(0, y, info_.width, n);
                VipsRegion* r = p.region.get_region();
                const int bands = p.image.bands();
                for (int k = 0; k < n; ++k) {
                    const auto* src = reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(r, 0, y + k));
                    for (const auto& [band, c] : p.targets) {
                        SamplePlane& plane = strips_[static_cast<std::size_t>(c)];
                        switch (plane.type()) {
                            case SampleType::u8: copy_samples<std::uint8_t>(src, bands, band, info_.width, plane, k); break;
                            case SampleType::u16: copy_samples<std::uint16_t>(src, bands, band, info_.width, plane, k); break;
                            case SampleType::f32: copy_samples<float>(src, bands, band, info_.width, plane, k); break;
                        }
                    }
                }
            }
        } catch (const VError& e) {
            fail_undecodable(file_, format_, e);
        }
        next_ = y + n;
        return {&strips_, y};
    }

private:
    struct Page {
        std::uint32_t page = 0;
        std::unique_ptr<File> file;
        VImage image;
        vips::VRegion region{nullptr};
        std::vector<std::pair<int, int>> targets;  // sample, channel
    };

    Page open_page_of(const Opened& o, std::uint32_t page) {
        if (format_ == Format::tiff) {
            if (page >= o.tiff.pages.size()) file_.fail("the TIFF file has no page " + std::to_string(page + 1));
            const TiffPage& p = o.tiff.pages[page];
            if (!p.check.problem.empty()) file_.fail(p.check.problem);
        }
        Page out;
        out.page = page;
        out.file = std::make_unique<File>(file_.path());
        out.image = open_page(*out.file, format_, static_cast<int>(page));
        if (out.image.width() != info_.width || out.image.height() != info_.height) {
            file_.fail("page " + std::to_string(page + 1) + " is " + std::to_string(out.image.width()) + " x " +
                       std::to_string(out.image.height()) + " px, unlike the first page");
        }
        if (out.image.format() != vips_format_of(info_.type)) out.image = out.image.cast(vips_format_of(info_.type));
        out.region = out.image.region();
        return out;
    }

    // The strips of the channels read made at least n rows high.
    void size_strips(int n) {
        for (const Page& p : pages_) {
            for (const auto& [band, c] : p.targets) {
                SamplePlane& plane = strips_[static_cast<std::size_t>(c)];
                if (plane.height() < n) plane = SamplePlane(info_.width, n, info_.type);
            }
        }
    }

    File file_;
    ImageInfo info_;
    Format format_ = Format::unknown;
    std::vector<Page> pages_;
    std::vector<SamplePlane> strips_;  // per channel; empty for those not read
    int next_ = 0;
};

}  // namespace

std::unique_ptr<SampleStrips> open_sample_strips(const std::string& path, const ImageInfo& info, int z, int t,
                                                 const std::vector<bool>& channels) {
    if (info.picture || info.large) throw ImageError(path + ": only the data of a picture is read in strips");
    return std::make_unique<FileStrips>(path, info, z, t, channels);
}

std::vector<Histogram> count_plane(const std::string& path, const ImageInfo& info, int z, int t) {
    if (info.type == SampleType::f32) throw ImageError(path + ": float samples are counted whole");
    FileStrips strips(path, info, z, t, {});
    std::vector<RowCounter> counters;
    for (int c = 0; c < info.layout.channels; ++c) counters.emplace_back(info.type);
    // About 4 MiB of samples a strip.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(info.width) * sample_bytes(info.type) *
                                    static_cast<std::uint64_t>(std::max(1, info.layout.channels));
    const int strip = static_cast<int>(std::clamp<std::uint64_t>((std::uint64_t{4} << 20) / std::max<std::uint64_t>(1, row_bytes), 1,
                                                                 static_cast<std::uint64_t>(std::max(1, info.height))));
    for (int y = 0; y < info.height; y += strip) {
        const int n = std::min(strip, info.height - y);
        const SampleStrips::Run run = strips.read(y, n);
        for (std::size_t c = 0; c < counters.size(); ++c) counters[c].count((*run.planes)[c], 0, n);
    }
    std::vector<Histogram> out;
    for (const RowCounter& c : counters) out.push_back(c.histogram());
    return out;
}

PlaneSet read_projection(const std::string& path, const ImageInfo& info, const Projection& projection, int t) {
    if (info.picture) throw ImageError(path + ": a picture has only one plane");
    return read_reopened(path, info, [&](const File& file, const Opened& o) {
        return decode_projection(file, o.format, info, o.tiff, projection, t);
    });
}

RgbImage read_region_picture(const std::string& path, const ImageInfo& info, int level, ImageRegion region) {
    if (!info.picture) throw ImageError(path + ": data is read as planes, not as a picture");
    return read_reopened(path, info, [&](const File& file, const Opened& o) {
        return picture_region(file, o, RegionRead{level, region});
    });
}

PlaneSet read_region_planes(const std::string& path, const ImageInfo& info, int level, ImageRegion region, int z,
                            int t, const std::optional<Projection>& projection) {
    if (info.picture) throw ImageError(path + ": a picture is read as a picture, not as planes");
    return read_reopened(path, info, [&](const File& file, const Opened& o) {
        const RegionRead read{level, region};
        if (projection) return decode_projection(file, o.format, info, o.tiff, *projection, t, read);
        return decode_planes(file, o.format, info, o.tiff, z, t, read);
    });
}

DecodedFile decode_file(const std::string& path, const PlaneChoice& plane_of, bool picture_memory, int series) {
    init_library(nullptr);
    const File file(path);
    const Format format = file_format(file);
    DecodedFile out;
    if (refuse_unsupported(file, format)) {
        if (series != 0) file.fail("the file holds one picture; there is no picture " + std::to_string(series + 1));
        out.picture = decode_bmp(file);
        out.info = bmp_info(out.picture);
        return out;
    }
    try {
        std::optional<PixelSize> pixel_size;
        Opened o = open_checked(file, format, &pixel_size, series);
        out.info = std::move(o.info);
        out.info.pixel_size = pixel_size;
        if (out.info.large) return out;  // read by region only
        if (out.info.picture) {
            out.picture = picture_pixels(o.first);
            return out;
        }
        const PlaneRequest request =
            plane_of ? plane_of(out.info) : PlaneRequest{default_slice(out.info.layout.slices), 0, std::nullopt};
        // The picture's memory is touched on the second core while the planes are read:
        // fresh memory is slow to fault in, and the read leaves that core idle.
        std::jthread toucher;
        if (picture_memory) {
            out.picture = RgbImage::uninitialized(out.info.width, out.info.height);
            if (worker_count() >= 2) {
                toucher = std::jthread([&picture = out.picture] {
                    for (std::size_t i = 0; i < picture.byte_size(); i += 4096) picture.data()[i] = 0;
                });
            }
        }
        out.planes = request.projection
                         ? decode_projection(file, format, out.info, o.tiff, *request.projection, request.t)
                         : decode_planes(file, format, out.info, o.tiff, request.z, request.t);
        if (toucher.joinable()) toucher.join();
        return out;
    } catch (const VError& e) {
        fail_undecodable(file, format, e);
    }
}

RgbImage decode_image(const std::string& path, std::optional<PixelSize>* pixel_size) {
    if (pixel_size) pixel_size->reset();
    DecodedFile f = decode_file(path, {}, true);
    if (pixel_size) *pixel_size = f.info.pixel_size;
    if (f.info.large) throw ImageError(path + ": " + pixel_count_problem(static_cast<std::uint64_t>(f.info.width),
                                                                        static_cast<std::uint64_t>(f.info.height)));
    if (f.info.picture) return std::move(f.picture);
    return map_planes(f.planes.channels, default_display_of(f.info, f.planes), std::move(f.picture));
}

namespace {

// A picture decoded a strip of rows at a time on the calling thread, through one region (see
// render_rows for why not libvips' threaded sinks).
class VipsRows {
public:
    VipsRows(const std::string& path, Format format)
        : file_(std::make_unique<File>(path)), format_(format) {
        check_container(*file_, format_);
        try {
            pixels_ = to_rgb8_or_grey8(open_with_vips(*file_, format_, nullptr));
            region_ = pixels_.region();
        } catch (const VError& e) {
            fail_undecodable(*file_, format_, e);
        }
        bands_ = pixels_.bands();
        const std::int64_t row_bytes = std::int64_t{pixels_.width()} * bands_;
        // Strips of about 1 MiB: large enough to keep the decoder's calls few, small enough to
        // stay in cache beside the bands.
        strip_ = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{1} << 20) / row_bytes, 1,
                                                           std::min(pixels_.height(), kMaxStripRows)));
        if (bands_ != 3) line_.resize(static_cast<std::size_t>(pixels_.width()) * 3);
    }
    int width() const { return pixels_.width(); }
    int height() const { return pixels_.height(); }

    const std::uint8_t* row(int y) {
        if (y < top_ || y >= top_ + rows_) {
            try {
                top_ = y;
                rows_ = std::min(strip_, pixels_.height() - y);
                region_.prepare(0, top_, pixels_.width(), rows_);
            } catch (const VError& e) {
                rows_ = 0;
                fail_undecodable(*file_, format_, e);
            }
        }
        const auto* src =
            reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region_.get_region(), 0, y));
        if (bands_ == 3) return src;
        const int w = pixels_.width();
        for (int x = 0; x < w; ++x) line_[3 * x] = line_[3 * x + 1] = line_[3 * x + 2] = src[x];
        return line_.data();
    }

private:
    std::unique_ptr<File> file_;
    Format format_;
    VImage pixels_;
    vips::VRegion region_{nullptr};
    int bands_ = 3;
    int strip_ = 1;
    int top_ = 0;
    int rows_ = 0;
    std::vector<std::uint8_t> line_;  // a grey row made RGB
};

// The common kinds of JPEG straight through libjpeg, decoded into the caller's rows; nullptr
// for the kinds the general decoder handles.
std::unique_ptr<RowReader> direct_jpeg_rows(const File& file, const std::string& path,
                                            std::optional<ImageRegion> crop) {
    check_container(file, Format::jpeg);
    std::unique_ptr<RowReader> jpeg = open_jpeg_rows(
        stream_of(file), path + ": the " + format_name(Format::jpeg) +
                             " data could not be decoded; the file may be damaged or incomplete");
    if (!jpeg) return nullptr;
    if (!crop || *crop == ImageRegion{0, 0, jpeg->width(), jpeg->height()}) return jpeg;
    std::shared_ptr<RowReader> shared = std::move(jpeg);
    return std::make_unique<CroppedRows>(shared->width(), shared->height(), crop,
                                         [shared](int y) { return shared->row(y); });
}

// True when open_image_rows reads such a file's rows from the file as they are asked for.
bool rows_from_file(Format format, bool data) {
    if (data) return false;
    return format == Format::jpeg || format == Format::png || format == Format::tiff ||
           format == Format::gif || (format == Format::heif && heif_available());
}

}  // namespace

bool image_rows_from_file(const std::string& path, const ImageInfo& info) {
    const File file(path);
    const Format format = file_format(file);
    if (format == Format::heif) init_library(nullptr);  // whether it has the loader
    return rows_from_file(format, !info.picture || info.whole_slide || info.large);
}

std::unique_ptr<RowReader> open_image_rows(const std::string& path, std::optional<ImageRegion> crop) {
    Format format = Format::unknown;
    bool whole = false;
    std::optional<ImageInfo> large;
    {
        const File file(path);
        format = file_format(file);
        if (format == Format::jpeg) {
            if (std::unique_ptr<RowReader> rows = direct_jpeg_rows(file, path, crop)) return rows;
        }
        init_library(nullptr);
        if (format == Format::tiff || format == Format::png) {
            try {
                const ImageInfo info = open_checked(file, format, nullptr).info;
                whole = !info.picture || info.whole_slide;
                if (info.large) large = info;
            } catch (const VError& e) {
                fail_undecodable(file, format, e);
            }
        }
    }
    if (large) {
        // Only a region of it, read from the full resolution.
        const ImageRegion r = crop.value_or(ImageRegion{0, 0, large->width, large->height});
        return image_rows(std::make_shared<const RgbImage>(read_region_picture(path, *large, 0, r)));
    }
    if (!rows_from_file(format, whole)) {
        // BMP, data and slide scans are decoded here whole; anything else is refused with
        // decode_image's reason.
        return image_rows(std::make_shared<const RgbImage>(decode_image(path)), crop);
    }
    auto vips_rows = std::make_shared<VipsRows>(path, format);
    return std::make_unique<CroppedRows>(vips_rows->width(), vips_rows->height(), crop,
                                         [vips_rows](int y) { return vips_rows->row(y); });
}

std::vector<std::uint8_t> encode_jpeg(const RgbImage& img, int quality) {
    if (img.empty()) throw ImageError("Cannot write an empty image as JPEG.");
    std::vector<std::uint8_t> out;
    encode_jpeg_pixels(img.data(), img.width(), img.height(), img.stride(), quality, out);
    return out;
}

ImageSize image_size(const std::string& path, std::optional<PixelSize>* pixel_size, int series, ImageInfo* info) {
    if (pixel_size) pixel_size->reset();
    const File file(path);
    const Format format = file_format(file);
    if (format == Format::jpeg && series == 0) {
        if (const std::optional<JpegHeader> h = header_of_jpeg(file)) {
            check_pixel_count(file, static_cast<std::uint64_t>(h->width), static_cast<std::uint64_t>(h->height));
            if (info) *info = picture_info(h->width, h->height, h->grey);
            return {h->width, h->height};
        }
    }
    init_library(nullptr);
    if (format == Format::tiff || series != 0 || info) {
        // The picture chosen among the file's, its levels and calibration.
        const ImageInfo read = read_image_info(path, series);
        if (pixel_size) *pixel_size = read.pixel_size;
        if (info) *info = read;
        return {read.width, read.height};
    }
    if (format == Format::bmp || format == Format::unknown || format == Format::avif ||
        (format == Format::heif && !heif_available())) {
        // Rare, or refused with decode_image's own reason.
        const RgbImage img = decode_image(path, pixel_size);
        return {img.width(), img.height()};
    }
    try {
        const VImage loaded = open_with_vips(file, format, pixel_size);
        return {loaded.width(), loaded.height()};
    } catch (const VError& e) {
        fail_undecodable(file, format, e);
    }
}

}  // namespace velkaro
