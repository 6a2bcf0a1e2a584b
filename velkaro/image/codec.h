// Decoding of input files (and the JPEG encoder), through libvips. This header is the only
// door to libvips: no other file includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velkaro/image/calibration.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/row_reader.h"
#include "velkaro/image/sample_plane.h"
#include "velkaro/image/stack_metadata.h"

namespace velkaro {

// Pictures above this many pixels are refused instead of exhausting memory.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{1} << 28;

// Starts the image library once per process. Throws ImageError (telling the user to install
// the image library) when it cannot start.
void codec_init(const char* argv0);

// True when libvips has its HEIF loader.
bool heif_available();

// The version of libvips the program runs with ("8.14.1").
std::string vips_version_text();

// Decodes a JPEG, PNG, TIFF, GIF (first frame), BMP or, when available, HEIC/HEIF file,
// recognised by its first bytes, into 8-bit RGB (alpha dropped, not blended).
// 8-bit pictures are converted as they are. Data of more bits or of several planes (see
// read_image_info) is shown with its default display: the middle slice of the first frame,
// its channels merged, each through the file's window or its automatic one.
// Throws ImageError with the reason (missing, permission, not an image, corrupt, too large).
// When pixel_size is given it receives the file's calibration (TIFF only), or empty.
RgbImage decode_image(const std::string& path, std::optional<PixelSize>* pixel_size = nullptr);

// The pixels decode_image would give, row by row as they are asked for: only a strip of rows
// is decoded at a time (JPEG scanlines, PNG rows, TIFF strips or tiles), so the picture is never
// held whole. crop picks a region, black outside the picture. The file is opened and checked
// here (throws ImageError as decode_image does); a failure while decoding throws from row().
// Data (see read_image_info) is mapped whole first, as decode_image maps it: its window comes
// from the histogram of the whole plane.
std::unique_ptr<RowReader> open_image_rows(const std::string& path,
                                           std::optional<ImageRegion> crop = std::nullopt);

// Channels x pixels of one plane beyond this are refused instead of exhausting memory.
inline constexpr std::uint64_t kMaxDecodeSamples = std::uint64_t{1} << 30;
// Pages of a TIFF beyond this are not looked at.
inline constexpr std::size_t kMaxTiffPages = 100000;

// What a file holds, read from its headers without decoding pixels.
struct ImageInfo {
    int width = 0;
    int height = 0;
    SampleType type = SampleType::u8;
    // An 8-bit picture of one page (grey, colour, palette, CMYK …): decode_image gives all of
    // it. Otherwise the file is data: more than 8 bits, or several planes.
    bool picture = true;
    bool grey = false;  // one grey channel
    bool rgb = false;   // three channels that are the red, green and blue of a colour picture
                        // (their automatic windows are one, so the colours keep their balance)
    // Channels, slices and frames and where each plane lies; a picture has one slice of one
    // (grey) or three channels.
    StackLayout layout;
    std::optional<PixelSize> pixel_size;
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};
// Throws ImageError as decode_image does for files it cannot open.
ImageInfo read_image_info(const std::string& path);

// Decodes the pages that hold slice z and frame t (counted from 0) of the file that info was
// read from, and nothing else. A picture gives its 8-bit channels. Throws ImageError, also when
// the file no longer matches info or z and t are outside it.
PlaneSet read_planes(const std::string& path, const ImageInfo& info, int z, int t);

// A file decoded from one open and one parse of its header: what the header says and the
// pixels of one plane.
struct DecodedFile {
    ImageInfo info;  // with the file's pixel size
    // An 8-bit picture exactly as decode_image gives it. For data, when asked for: memory of
    // the picture's size, faulted in while the planes were read, for map_planes to write to.
    RgbImage picture;
    // Data only: the planes of the chosen slice and frame, as read_planes gives them.
    PlaneSet planes;
};
// The slice and frame (z, t) of data to decode, chosen from what its header says.
using PlaneChoice = std::function<std::pair<int, int>(const ImageInfo&)>;
// Without plane_of, data gives decode_image's plane: the middle slice of the first frame.
// Throws ImageError as decode_image does.
DecodedFile decode_file(const std::string& path, const PlaneChoice& plane_of = {},
                        bool picture_memory = false);

// The display decode_image shows data with: default_display of its structure with the
// automatic windows resolved from the planes, at their z and t; the red, green and blue of a
// colour picture as such, other channels in `colours`.
DisplaySettings default_display_of(const ImageInfo& info, const PlaneSet& planes,
                                   MergeColours colours = MergeColours::magenta_green);

// For tests: fill every buffer that a decoder is to write in full with this byte before
// decoding (negative: leave it uninitialised), so that an unwritten pixel can be detected.
void set_decode_fill_for_testing(int byte);
// For benchmarks: read_planes without the histograms (off), to time the read alone.
void set_plane_counting_for_benchmarks(bool on);

// The width and height that decode_image would give, read from the file's header without
// decoding its pixels. Throws ImageError as decode_image does for files it cannot open.
// pixel_size receives the calibration as decode_image gives it.
struct ImageSize {
    int width = 0;
    int height = 0;
};
ImageSize image_size(const std::string& path, std::optional<PixelSize>* pixel_size = nullptr);

// Baseline JPEG of the image at the given quality, as file bytes. Throws ImageError.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& img, int quality);

}  // namespace velkaro
