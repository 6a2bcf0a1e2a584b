// OME-XML, the description that OME-TIFF files carry: every Image with its Pixels, channels,
// TiffData blocks and physical pixel size. Read with a real XML parser (pugixml, which expands
// no entities of a document type, so a crafted text cannot grow), because a file with several
// images needs the structure: which Channel belongs to which Pixels. A text that is not
// well-formed XML, or has no OME root, has no images.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

struct OmeXmlTiffData {
    std::optional<std::string> ifd;
    std::optional<std::string> first_c;
    std::optional<std::string> first_z;
    std::optional<std::string> first_t;
    std::optional<std::string> plane_count;
    std::string file_name;  // of its UUID element
};

struct OmeXmlChannel {
    std::optional<std::string> color;
    std::optional<std::string> name;
    std::optional<std::string> samples_per_pixel;
};

// One Image element and its Pixels, attributes as the file writes them (entities replaced).
struct OmeXmlImage {
    std::string name;  // the Image's Name; may be empty
    std::optional<std::string> size_x, size_y, size_c, size_z, size_t;
    std::optional<std::string> dimension_order;
    std::optional<std::string> significant_bits;
    std::optional<std::string> type;
    std::optional<std::string> physical_size_x, physical_size_x_unit;
    std::optional<std::string> physical_size_y, physical_size_y_unit;
    std::vector<OmeXmlChannel> channels;
    std::vector<OmeXmlTiffData> tiff_data;
};

// The Images of an OME-XML text that have a Pixels element, in document order; element names
// are matched without their namespace prefix. Empty for anything else.
std::vector<OmeXmlImage> read_ome_xml(std::string_view text);

}  // namespace velkaro
