// The structure of a multi-page TIFF: which page (and sample) holds each channel, z-slice and
// time point, and what the file says about how its channels look. Read from the two common
// descriptions — an ImageJ hyperstack ("channels=", "slices=", "frames=") and OME-XML
// ("SizeC/Z/T", "DimensionOrder", "TiffData", channel "Color") — or else every page is a
// slice. Pure functions over the header's text and bytes: nothing here reads a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/image/display.h"

namespace velkaro {

// The lines "key=value" of an ImageJ description; counts are 0 where a line is missing.
struct ImageJDescription {
    int images = 0;
    int channels = 0;
    int slices = 0;
    int frames = 0;
    std::optional<double> min;  // the display range of a one-channel picture
    std::optional<double> max;
    friend bool operator==(const ImageJDescription&, const ImageJDescription&) = default;
};
// None unless the text begins with "ImageJ=". Counts that are not whole numbers from 1 to
// 2^31 - 1 are left at 0; min and max only as a pair with min < max.
std::optional<ImageJDescription> parse_imagej_description(std::string_view text);

// The binary metadata ImageJ keeps in private tags 50838 (the byte counts) and 50839 (the
// bytes): per-channel display ranges and colour tables, and the planes' labels (their first
// lines, cut to kMaxTextChars characters). Whatever cannot be read is left out.
struct ImageJMetadata {
    std::vector<DisplayWindow> ranges;
    std::vector<ColorTable> luts;
    std::vector<std::string> labels;
};
ImageJMetadata parse_imagej_metadata(std::span<const std::uint8_t> data,
                                     std::span<const std::uint32_t> counts);

struct OmeTiffData {
    std::optional<int> ifd;
    int first_c = 0;
    int first_z = 0;
    int first_t = 0;
    std::optional<int> plane_count;
    std::string file_name;  // of its UUID element: the planes may lie in another file
    friend bool operator==(const OmeTiffData&, const OmeTiffData&) = default;
};

struct OmeChannel {
    std::optional<Rgb> color;  // none for no Color, a transparent one or opaque white (-1)
    std::string name;
    int samples_per_pixel = 1;
    friend bool operator==(const OmeChannel&, const OmeChannel&) = default;
};

// The Pixels element of one Image of an OME-XML text.
struct OmePixels {
    std::string name;  // of the Image; may be empty
    int size_x = 0;    // 0 when not stated
    int size_y = 0;
    int size_c = 1;
    int size_z = 1;
    int size_t = 1;
    std::string dimension_order = "XYZCT";
    int significant_bits = 0;  // 0 when not stated
    std::vector<OmeChannel> channels;
    std::vector<OmeTiffData> tiff_data;
    friend bool operator==(const OmePixels&, const OmePixels&) = default;
};
// Every Image of an OME-XML text that has a Pixels element, in document order; empty when the
// text is not well-formed OME-XML. Sizes that are not whole numbers from 1 to 2^31 - 1 read as
// 1 (0 for SizeX and SizeY); an order that is not one of the six XY orders reads as XYZCT.
std::vector<OmePixels> parse_ome_images(std::string_view text);
// The first of them; none when there is none.
std::optional<OmePixels> parse_ome_xml(std::string_view text);

// OME's signed 32-bit RGBA colour: none when transparent or opaque white (many writers' "no
// colour").
std::optional<Rgb> ome_color(long long rgba);

// The most channels a picture may have: more than a figure's panel can merge sensibly, and each
// costs tables of its own (a histogram, a colour for every value) whatever its pixels.
inline constexpr int kMaxChannels = 64;

// Where one plane of one channel is: a page of the file and a sample of its pixels.
struct PlaneRef {
    std::uint32_t page = 0;
    std::uint16_t sample = 0;
    friend bool operator==(const PlaneRef&, const PlaneRef&) = default;
};

enum class StackSource : std::uint8_t { pages, imagej, ome };

struct StackLayout {
    StackSource source = StackSource::pages;
    int channels = 1;
    int slices = 1;
    int frames = 1;
    // (t * slices + z) * channels + c -> where the plane is.
    std::vector<PlaneRef> planes;
    std::vector<ChannelHints> hints;  // one per channel
    int significant_bits = 0;         // 0 when the file does not state them

    PlaneRef at(int c, int z, int t) const {
        return planes[(static_cast<std::size_t>(t) * static_cast<std::size_t>(slices) +
                       static_cast<std::size_t>(z)) *
                          static_cast<std::size_t>(channels) +
                      static_cast<std::size_t>(c)];
    }
    friend bool operator==(const StackLayout&, const StackLayout&) = default;
};

// What the layout is made from.
struct StackFacts {
    int pages = 1;    // pages shaped like the first, counted from it without a gap
    int samples = 1;  // colour samples per pixel (alpha not counted)
    std::string_view description;  // of the first page
    ImageJMetadata imagej;          // of the first page
    std::string_view file_name;     // the file's own name, for OME TiffData that names files
};

// OME-XML when it parses and maps every plane to a page present; then an ImageJ description
// whose channels x slices x frames is the number of pages; else every page a slice. The
// samples of a page are always channels of their own.
StackLayout stack_layout(const StackFacts& facts);

// ---------------------------------------------------------------------------------------------
// Series: files that hold several pictures (positions, wells, pages of other sizes)

// What the layout of a page needs to know: pages of one stack share their shape.
struct PageShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Colour samples per pixel (alpha not counted); 0 for pages whose samples are no data of
    // their own (palette, CMYK, YCbCr …): such a page is a picture.
    std::uint32_t samples = 1;
    std::uint32_t bits = 8;
    std::uint32_t sample_format = 1;
    std::uint32_t photometric = 1;
    bool reduced = false;  // a reduced-resolution copy of the picture before it
    bool damaged = false;  // the last page read: it is refused when it is asked for
};
bool same_shape(const PageShape& a, const PageShape& b);

struct SeriesFacts {
    std::vector<PageShape> pages;  // from the first along the chain of directories
    std::string_view description;  // of the first page
    ImageJMetadata imagej;         // of the first page
    std::string_view file_name;
};

// One picture of a file.
struct StackSeries {
    std::string name;              // as the file names it; may be empty
    std::uint32_t first_page = 0;  // the page that holds its first plane
    int ome_image = 0;             // which Image of the OME-XML it is
    StackLayout layout;
    // Pyramid levels of a one-plane picture stored as the reduced pages after it, largest first.
    std::vector<std::uint32_t> reduced_pages;
    friend bool operator==(const StackSeries&, const StackSeries&) = default;
};

// The pictures a TIFF holds, at least one: the Images of its OME-XML that map every plane to
// pages of one shape present in the file; else an ImageJ hyperstack; else every run of pages
// of one shape (reduced-resolution pages are levels of the picture before them, not pictures).
std::vector<StackSeries> stack_series(const SeriesFacts& facts);

}  // namespace velkaro
