// The settings and layout document loader on arbitrary file contents: it never throws, and the
// document written from what it read reads back to the same document.
#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "velkaro/files/settings_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkaro::fuzz::MemoryFile file(data, size);
    std::string reason;
    const std::optional<velkaro::Value> doc = velkaro::load_settings_file(file.path(), &reason);
    if (!doc) return 0;
    const velkaro::LayoutSettings settings = velkaro::read_layout_settings(*doc);
    const std::string text = velkaro::settings_document_text(settings);
    const velkaro::fuzz::MemoryFile again(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::optional<velkaro::Value> back = velkaro::load_settings_file(again.path());
    if (!back || velkaro::settings_document_text(velkaro::read_layout_settings(*back)) != text) std::abort();
    return 0;
}
