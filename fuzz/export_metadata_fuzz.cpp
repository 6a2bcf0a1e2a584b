// The readers of what an exported file says about its figure, on arbitrary bytes: the metadata
// of a PNG, TIFF, PDF, SVG or JPEG, the figure text in it, and a journal table. None throws
// anything but a failure it reports; the text read is what the reader found.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velkaro/figure/export_metadata.h"
#include "velkaro/files/journal_presets.h"
#include "velkaro/state/provenance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> text = velkaro::figure_metadata_of(bytes);
    std::string reason;
    (void)velkaro::read_provenance(text ? *text : std::string(bytes), "/exports/figure.png", &reason);
    velkaro::Value doc;
    try {
        doc = velkaro::Value::parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    (void)velkaro::read_journal_table(doc, "fuzz: ");
    return 0;
}
