// The readers of a TIFF's structure: an ImageJ description, OME-XML and ImageJ's binary
// metadata. Whatever the text, the layout must place every plane on a page the file has.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "velkaro/image/stack_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the page and sample counts; the rest is the description, and
    // also the binary metadata with byte counts taken from its own words.
    const int pages = 1 + data[0] % 40;
    const int samples = 1 + (data[0] >> 6);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    velkaro::StackFacts facts;
    facts.pages = pages;
    facts.samples = samples;
    facts.description = text;
    facts.file_name = "a.tif";
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 1; i + 4 <= size && counts.size() < 16; i += 4) {
        counts.push_back((std::uint32_t{data[i]} | (std::uint32_t{data[i + 1]} << 8)) % 2048);
    }
    facts.imagej = velkaro::parse_imagej_metadata({data + 1, size - 1}, counts);
    for (const auto& w : facts.imagej.ranges) {
        if (!velkaro::is_usable_window(w)) std::abort();
    }
    const velkaro::StackLayout l = velkaro::stack_layout(facts);
    const std::size_t n = static_cast<std::size_t>(l.channels) * static_cast<std::size_t>(l.slices) *
                          static_cast<std::size_t>(l.frames);
    if (l.channels < 1 || l.slices < 1 || l.frames < 1 || l.planes.size() != n ||
        l.hints.size() != static_cast<std::size_t>(l.channels)) {
        std::abort();
    }
    for (const velkaro::PlaneRef& p : l.planes) {
        if (p.page >= static_cast<std::uint32_t>(pages) || p.sample >= samples) std::abort();
    }
    for (const velkaro::ChannelHints& h : l.hints) {
        if (h.window && !velkaro::is_usable_window(*h.window)) std::abort();
    }
    (void)velkaro::parse_ome_xml(text);
    // The pictures of a file of pages of three shapes, some reduced: every plane of every
    // picture lies on a page of the picture's own shape.
    velkaro::SeriesFacts series;
    for (int i = 0; i < pages; ++i) {
        velkaro::PageShape p;
        p.width = p.height = 8u + static_cast<std::uint32_t>((data[0] >> (i % 3)) & 3);
        p.samples = static_cast<std::uint32_t>(samples);
        p.reduced = ((data[0] >> (i % 7)) & 1) != 0 && i > 0;
        series.pages.push_back(p);
    }
    series.description = text;
    series.imagej = facts.imagej;
    series.file_name = "a.tif";
    for (const velkaro::StackSeries& s : velkaro::stack_series(series)) {
        if (s.layout.planes.empty() || s.first_page >= static_cast<std::uint32_t>(pages)) std::abort();
        for (const velkaro::PlaneRef& p : s.layout.planes) {
            if (p.page >= static_cast<std::uint32_t>(pages)) std::abort();
            if (!velkaro::same_shape(series.pages[p.page], series.pages[s.first_page])) std::abort();
        }
    }
    if (const auto d = velkaro::parse_imagej_description(text); d && d->min) {
        if (!velkaro::is_usable_window(*d->min, *d->max)) std::abort();
    }
    return 0;
}
