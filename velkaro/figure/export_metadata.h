// The figure an export was made from, carried in the exported file's own metadata: a PNG iTXt
// chunk, the TIFF's ImageDescription, the PDF's document information, an SVG <metadata>
// element, JPEG comment segments. The text is the caller's (a JSON document, plain ASCII); this
// module only puts it into a file's bytes and reads it back. The picture data is never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

// The PNG keyword, the PDF information key and the SVG element that hold it.
inline constexpr std::string_view kFigureMetadataKey = "velkaro:figure";
inline constexpr std::string_view kPdfFigureKey = "VelkaroFigure";
inline constexpr std::string_view kSvgFigureNamespace = "urn:velkaro:figure:1";

// A complete iTXt chunk (length, type, data, CRC) holding the text uncompressed.
std::vector<std::uint8_t> png_text_chunk(std::string_view text);
// A PDF literal string of ASCII text: parentheses and backslashes escaped.
std::string pdf_literal(std::string_view text);
// The <metadata> element of an SVG file, the text escaped for XML.
std::string svg_metadata_element(std::string_view text);
// Comment segments holding the text, inserted after the JPEG's SOI and JFIF segments.
void add_jpeg_comments(std::vector<std::uint8_t>& jpeg, std::string_view text);

// The figure text of an exported file, read from its bytes by the kind its first bytes name;
// none (with the reason) when the file cannot be read or holds none.
std::optional<std::string> read_figure_metadata(const std::string& path, std::string* reason = nullptr);
std::optional<std::string> figure_metadata_of(std::string_view bytes);

}  // namespace velkaro
