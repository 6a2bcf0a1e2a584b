#include "velkaro/image/ome_xml.h"

#include <cstring>

#include <pugixml.hpp>

namespace velkaro {
namespace {

// The name without its namespace prefix ("ome:Pixels" -> "Pixels").
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string> attribute(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

// Element children of `node` called `name`, whatever their prefix.
template <class Fn>
void each_child(const pugi::xml_node& node, std::string_view name, Fn&& fn) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element && local_name(child) == name) fn(child);
    }
}

OmeXmlImage image_of(const pugi::xml_node& image, const pugi::xml_node& pixels) {
    OmeXmlImage out;
    out.name = attribute(image, "Name").value_or("");
    out.size_x = attribute(pixels, "SizeX");
    out.size_y = attribute(pixels, "SizeY");
    out.size_c = attribute(pixels, "SizeC");
    out.size_z = attribute(pixels, "SizeZ");
    out.size_t = attribute(pixels, "SizeT");
    out.dimension_order = attribute(pixels, "DimensionOrder");
    out.significant_bits = attribute(pixels, "SignificantBits");
    out.type = attribute(pixels, "Type");
    out.physical_size_x = attribute(pixels, "PhysicalSizeX");
    out.physical_size_x_unit = attribute(pixels, "PhysicalSizeXUnit");
    out.physical_size_y = attribute(pixels, "PhysicalSizeY");
    out.physical_size_y_unit = attribute(pixels, "PhysicalSizeYUnit");
    each_child(pixels, "Channel", [&](const pugi::xml_node& c) {
        out.channels.push_back({attribute(c, "Color"), attribute(c, "Name"), attribute(c, "SamplesPerPixel")});
    });
    each_child(pixels, "TiffData", [&](const pugi::xml_node& t) {
        OmeXmlTiffData td;
        td.ifd = attribute(t, "IFD");
        td.first_c = attribute(t, "FirstC");
        td.first_z = attribute(t, "FirstZ");
        td.first_t = attribute(t, "FirstT");
        td.plane_count = attribute(t, "PlaneCount");
        each_child(t, "UUID", [&](const pugi::xml_node& u) {
            if (td.file_name.empty()) td.file_name = attribute(u, "FileName").value_or("");
        });
        out.tiff_data.push_back(std::move(td));
    });
    return out;
}

}  // namespace

std::vector<OmeXmlImage> read_ome_xml(std::string_view text) {
    std::vector<OmeXmlImage> out;
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) return out;
    text.remove_prefix(open);
    pugi::xml_document doc;
    // Character references and the five predefined entities are replaced; a document type's
    // own entities are never expanded (pugixml has no such expansion at all).
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!parsed) return out;
    pugi::xml_node root;
    for (const pugi::xml_node& child : doc.children()) {
        if (child.type() == pugi::node_element) {
            root = child;
            break;
        }
    }
    if (!root || local_name(root) != "OME") return out;
    each_child(root, "Image", [&](const pugi::xml_node& image) {
        bool taken = false;
        each_child(image, "Pixels", [&](const pugi::xml_node& pixels) {
            if (taken) return;  // one Pixels per Image
            taken = true;
            out.push_back(image_of(image, pixels));
        });
    });
    return out;
}

}  // namespace velkaro
