// A forgiving scan of the tags of an XML text, enough to read the metadata that imaging software
// writes into TIFF descriptions. Not a validating parser: it never fails, it only finds less.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

struct XmlTag {
    std::string_view name;        // without a namespace prefix
    std::string_view attributes;  // the text between the name and the closing '>'
    bool end = false;             // </name>
    bool self_closing = false;    // <name ... />
};

// Calls fn for every start and end tag in document order, skipping comments, CDATA sections,
// declarations and processing instructions; stops when fn returns false or at a tag that is
// never closed.
void for_each_xml_tag(std::string_view xml, const std::function<bool(const XmlTag&)>& fn);

// The value of an attribute in a tag's attribute text, with entities and character references
// replaced; none when the tag does not have it.
std::optional<std::string> xml_attribute(std::string_view attributes, std::string_view name);

// Character references and the five named entities replaced; anything else left as it is.
std::string xml_unescape(std::string_view s);

}  // namespace velkaro
