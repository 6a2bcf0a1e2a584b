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
#include "velkaro/image/display.h"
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

// One resolution of a picture stored as a pyramid; level 0 is the full resolution.
struct ImageLevel {
    int width = 0;
    int height = 0;
    int page = -1;    // the page that holds it (a reduced page after the picture); -1: each
                      // plane's own page (or the slide's level of this index)
    int subifd = -1;  // which SubIFD of the page holds it; -1: the page itself
    friend bool operator==(const ImageLevel&, const ImageLevel&) = default;
};

// One of the pictures a file holds (positions, wells, pages of another size), for a list.
struct SeriesSummary {
    std::string name;  // as the file names it; may be empty
    int width = 0;
    int height = 0;
    SampleType type = SampleType::u8;
    bool picture = true;  // an 8-bit picture rather than data
    int channels = 1;
    int slices = 1;
    int frames = 1;
    friend bool operator==(const SeriesSummary&, const SeriesSummary&) = default;
};

// "Well B2 · 1024 × 768 px, 16-bit, 3 channels, 5 slices": how a list names a picture of a file
// (numbered from 1 when it has no name).
std::string series_text(const SeriesSummary& s, int index);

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
    // Which of the file's pictures this is (from 0), and every picture the file holds when it
    // holds more than one.
    int series = 0;
    std::vector<SeriesSummary> series_list;
    // Its resolutions, full first; one for a picture that is not a pyramid.
    std::vector<ImageLevel> levels;
    bool tiled = false;
    // More than kMaxDecodePixels but tiled or a pyramid: never read whole, only by region
    // (read_region_picture, read_region_planes).
    bool large = false;
    // A whole-slide scan read through the slide library: an 8-bit colour picture.
    bool whole_slide = false;
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};
// Throws ImageError as decode_image does for files it cannot open, and when the file holds no
// picture `series` (counted from 0).
ImageInfo read_image_info(const std::string& path, int series = 0);

// What read_image_info gives, but of the common JPEGs read from the header alone, without the
// walk through the whole file that read_image_info makes to vouch that its data is all there:
// for what a file is, where the readers of its pixels make that walk themselves. Throws
// ImageError as read_image_info does for files it cannot open.
ImageInfo read_image_header(const std::string& path, int series = 0);

// True when open_image_rows reads the rows of this file (of which info was read) from the file
// as they are asked for; false when it decodes the file whole first (data, BMP). Throws
// ImageError when the file cannot be opened.
bool image_rows_from_file(const std::string& path, const ImageInfo& info);

// Decodes the pages that hold slice z and frame t (counted from 0) of the file that info was
// read from, and nothing else. A picture gives its 8-bit channels. Throws ImageError, also when
// the file no longer matches info or z and t are outside it, and for a large picture.
PlaneSet read_planes(const std::string& path, const ImageInfo& info, int z, int t);

// The samples of slice z of frame t of data (of which info was read), a strip of rows at a
// time as they are asked for, in increasing order: only the strip is held. Only the channels
// marked in `channels` are read (every one when it is empty). Throws ImageError, from read too,
// also when the file no longer matches info.
std::unique_ptr<SampleStrips> open_sample_strips(const std::string& path, const ImageInfo& info, int z, int t,
                                                 const std::vector<bool>& channels = {});

// The histograms of slice z of frame t of 8- or 16-bit data, as read_planes gives them, counted
// strip by strip without holding the plane. Throws ImageError.
std::vector<Histogram> count_plane(const std::string& path, const ImageInfo& info, int z, int t);

// The projection of slices first … last of frame t, each channel's slices folded one at a time
// (see ProjectionFold). Throws as read_planes does, and for a range outside the stack.
PlaneSet read_projection(const std::string& path, const ImageInfo& info, const Projection& projection, int t);

// A region (x, y, w, h in the pixels of level `level`) of one of the picture's resolutions;
// black (or 0) where it leaves the picture. Only the tiles or strips the region touches are
// decoded. The region may hold at most kMaxDecodePixels. Throws ImageError.
RgbImage read_region_picture(const std::string& path, const ImageInfo& info, int level, ImageRegion region);
// The same for data: slice z (or the projection) of frame t; histograms count the part of the
// region inside the picture.
PlaneSet read_region_planes(const std::string& path, const ImageInfo& info, int level, ImageRegion region,
                            int z, int t, const std::optional<Projection>& projection = std::nullopt);

// A file decoded from one open and one parse of its header: what the header says and the
// pixels of one plane.
struct DecodedFile {
    ImageInfo info;  // with the file's pixel size
    // An 8-bit picture exactly as decode_image gives it. For data, when asked for: memory of
    // the picture's size, faulted in while the planes were read, for map_planes to write to.
    RgbImage picture;
    // Data only: the planes of the chosen slice and frame (or projection), as read_planes or
    // read_projection gives them.
    PlaneSet planes;
};
// What of data to decode, chosen from what its header says: slice z of frame t, or a
// projection of frame t.
struct PlaneRequest {
    int z = 0;
    int t = 0;
    std::optional<Projection> projection;
};
using PlaneChoice = std::function<PlaneRequest(const ImageInfo&)>;
// Without plane_of, data gives decode_image's plane: the middle slice of the first frame.
// A large picture gives its info alone (nothing is decoded). Throws ImageError as decode_image
// does.
DecodedFile decode_file(const std::string& path, const PlaneChoice& plane_of = {},
                        bool picture_memory = false, int series = 0);

// The file's default display of a plane (or projection) of its data, windows not yet resolved
// (a sum or mean of 8-bit samples is of floats: its windows are automatic); the red, green and
// blue of a colour picture as such, other channels the file names no colours for in `colours`.
DisplaySettings plane_defaults(const ImageInfo& info, const PlaneRequest& request,
                               MergeColours colours = MergeColours::magenta_green);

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
// With info, it receives what the header says (as read_image_info gives it, or for a JPEG an
// 8-bit colour picture of that size).
ImageSize image_size(const std::string& path, std::optional<PixelSize>* pixel_size = nullptr, int series = 0,
                     ImageInfo* info = nullptr);

// Baseline JPEG of the image at the given quality, as file bytes. Throws ImageError.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& img, int quality);

}  // namespace velkaro
