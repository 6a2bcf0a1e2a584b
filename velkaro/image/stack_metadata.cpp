#include "velkaro/image/stack_metadata.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "velkaro/base/utf8.h"
#include "velkaro/image/calibration.h"
#include "velkaro/image/ome_xml.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

std::string_view trim(std::string_view s) { return trim_blanks(s); }

// A whole number from 1 to 2^31 - 1, blanks around it allowed.
std::optional<int> positive_count(std::string_view text) {
    text = trim(text);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text: "12px" is refused rather than read as 12.
    if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    if (v < 1 || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

// Unlike positive_count this accepts negative values, which colours stored as signed numbers need,
// but no plus sign.
std::optional<long long> whole_number(std::string_view text) {
    text = trim(text);
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// A missing attribute and an unreadable one both give nullopt, so callers choose one default for
// both.
std::optional<int> non_negative(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto v = whole_number(*text);
    if (!v || *v < 0 || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

std::uint32_t read_u32(const std::uint8_t* p, bool big) {
    return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

double read_f64(const std::uint8_t* p, bool big) {
    std::uint64_t bits = 0;
    // Takes the bytes from the most significant down, whichever end that is, so the result does
    // not depend on the machine's own byte order.
    for (int k = 0; k < 8; ++k) bits = (bits << 8) | p[big ? k : 7 - k];
    return std::bit_cast<double>(bits);
}

constexpr std::uint32_t kMagic = 0x494a494a;  // "IJIJ"
constexpr std::uint32_t kRanges = 0x72616e67;  // "rang"
constexpr std::uint32_t kLuts = 0x6c757473;    // "luts"
constexpr std::uint32_t kLabels = 0x6c61626c;  // "labl"

// A label: UTF-16 in the data's byte order, as UTF-8, up to its first line end.
std::string label_text(const std::uint8_t* p, std::size_t size, bool big) {
    std::string out;
    for (std::size_t j = 0; j + 1 < size; j += 2) {
        char32_t u = big ? static_cast<char32_t>((p[j] << 8) | p[j + 1]) : static_cast<char32_t>((p[j + 1] << 8) | p[j]);
        if (u == '\n' || u == '\r') break;
        if (u >= 0xD800 && u <= 0xDBFF && j + 3 < size) {
            const char32_t lo = big ? static_cast<char32_t>((p[j + 2] << 8) | p[j + 3])
                                    : static_cast<char32_t>((p[j + 3] << 8) | p[j + 2]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                j += 2;
            }
        }
        if ((u >= 0xD800 && u <= 0xDFFF) || u == 0) u = 0xFFFD;
        append_utf8(out, u);
        if (out.size() > 4 * kMaxTextChars) break;
    }
    return first_chars(out, kMaxTextChars);
}

// ome_layout drops the first two letters and takes the rest as C, Z and T in some order, so
// nothing else may get through.
bool valid_order(std::string_view order) {
    static constexpr std::string_view orders[] = {"XYZCT", "XYZTC", "XYCTZ", "XYCZT", "XYTCZ", "XYTZC"};
    return std::find(std::begin(orders), std::end(orders), order) != std::end(orders);
}

// Every page a slice, each sample of a page a channel.
StackLayout pages_layout(const StackFacts& f) {
    StackLayout l;
    l.channels = std::max(f.samples, 1);
    l.slices = std::max(f.pages, 1);
    for (int z = 0; z < l.slices; ++z)
        for (int c = 0; c < l.channels; ++c)
            l.planes.push_back({static_cast<std::uint32_t>(z), static_cast<std::uint16_t>(c)});
    l.hints.resize(static_cast<std::size_t>(l.channels));
    return l;
}

std::optional<StackLayout> imagej_layout(const StackFacts& f) {
    const auto d = parse_imagej_description(f.description);
    if (!d) return std::nullopt;
    const long long c = std::max(d->channels, 1), z = std::max(d->slices, 1), t = std::max(d->frames, 1);
    if (c > f.pages || z > f.pages || t > f.pages) return std::nullopt;  // and no overflow below
    long long pages_needed = c * z * t;
    StackLayout l;
    l.source = StackSource::imagej;
    if (d->channels == 0 && d->slices == 0 && d->frames == 0) {
        pages_needed = f.pages;  // a plain stack: "images=" alone
        l.slices = f.pages;
    } else {
        l.channels = static_cast<int>(c);
        l.slices = static_cast<int>(z);
        l.frames = static_cast<int>(t);
    }
    if (pages_needed != f.pages) return std::nullopt;
    const int samples = std::max(f.samples, 1);
    if (samples > 1 && l.channels > 1) return std::nullopt;  // colour pages are not hyperstacks
    // Pages run channel fastest, then slice, then frame; the samples of a page are channels.
    const int page_channels = l.channels;
    l.channels *= samples;
    for (int tt = 0; tt < l.frames; ++tt)
        for (int zz = 0; zz < l.slices; ++zz)
            for (int cc = 0; cc < l.channels; ++cc) {
                const long long page = (static_cast<long long>(tt) * l.slices + zz) * page_channels + cc / samples;
                l.planes.push_back({static_cast<std::uint32_t>(page), static_cast<std::uint16_t>(cc % samples)});
            }
    l.hints.resize(static_cast<std::size_t>(l.channels));
    if (samples == 1) {
        if (f.imagej.ranges.size() >= static_cast<std::size_t>(l.channels)) {
            for (int k = 0; k < l.channels; ++k) l.hints[static_cast<std::size_t>(k)].window = f.imagej.ranges[static_cast<std::size_t>(k)];
        } else if (l.channels == 1 && d->min && d->max) {
            l.hints[0].window = DisplayWindow{*d->min, *d->max};
        }
        if (f.imagej.luts.size() >= static_cast<std::size_t>(l.channels)) {
            for (int k = 0; k < l.channels; ++k)
                l.hints[static_cast<std::size_t>(k)].lut = lut_for_table(f.imagej.luts[static_cast<std::size_t>(k)]);
        }
        // The labels of the first slice's planes name the channels of a hyperstack.
        if (l.channels > 1 && f.imagej.labels.size() >= static_cast<std::size_t>(l.channels)) {
            for (int k = 0; k < l.channels; ++k)
                l.hints[static_cast<std::size_t>(k)].name = f.imagej.labels[static_cast<std::size_t>(k)];
        }
    }
    return l;
}

// The layout of one OME Image. Planes without TiffData run in page order from `first_page`.
std::optional<StackLayout> ome_layout(const StackFacts& f, const std::optional<OmePixels>& px,
                                      long long first_page = 0) {
    if (!px) return std::nullopt;
    const int samples = std::max(f.samples, 1);
    if (px->size_c % samples != 0) return std::nullopt;
    const long long cp = px->size_c / samples, z = px->size_z, t = px->size_t;
    // Every plane must be one of the file's pages, so the layout can be no larger.
    if (cp > f.pages || z > f.pages || t > f.pages || cp * z * t > f.pages) return std::nullopt;
    const int sizes[3] = {static_cast<int>(cp), static_cast<int>(z), static_cast<int>(t)};
    // The position of (c, z, t) in the order the pages run, from 0.
    const std::string_view order = std::string_view(px->dimension_order).substr(2);
    const auto dim = [](char ch) { return ch == 'C' ? 0 : ch == 'Z' ? 1 : 2; };
    const auto index_of = [&](const int at[3]) {
        long long index = 0, stride = 1;
        for (char ch : order) {
            index += at[dim(ch)] * stride;
            stride *= sizes[dim(ch)];
        }
        return index;
    };
    const auto at_index = [&](long long index, int out[3]) {
        for (char ch : order) {
            out[dim(ch)] = static_cast<int>(index % sizes[dim(ch)]);
            index /= sizes[dim(ch)];
        }
    };
    const std::size_t count = static_cast<std::size_t>(cp * z * t);
    std::vector<long long> page_of(count, -1);
    if (px->tiff_data.empty()) {
        for (std::size_t i = 0; i < count; ++i) page_of[i] = first_page + static_cast<long long>(i);
    }
    for (const OmeTiffData& td : px->tiff_data) {
        if (!td.file_name.empty() && td.file_name != f.file_name) continue;  // in another file
        const int first[3] = {td.first_c, td.first_z, td.first_t};
        if (td.first_c >= cp || td.first_z >= z || td.first_t >= t) continue;
        const long long start = index_of(first);
        const long long ifd = td.ifd.value_or(0);
        const long long n = td.plane_count ? *td.plane_count : td.ifd ? 1 : static_cast<long long>(count) - start;
        for (long long k = 0; k < n && start + k < static_cast<long long>(count); ++k) {
            page_of[static_cast<std::size_t>(start + k)] = ifd + k;
        }
    }
    StackLayout l;
    l.source = StackSource::ome;
    l.channels = px->size_c;
    l.slices = px->size_z;
    l.frames = px->size_t;
    l.significant_bits = px->significant_bits;
    l.planes.resize(static_cast<std::size_t>(l.channels) * count / static_cast<std::size_t>(cp));
    for (std::size_t i = 0; i < count; ++i) {
        if (page_of[i] < 0 || page_of[i] >= f.pages) return std::nullopt;  // a plane not here
        int at[3] = {0, 0, 0};
        at_index(static_cast<long long>(i), at);
        for (int s = 0; s < samples; ++s) {
            const int c = at[0] * samples + s;
            l.planes[(static_cast<std::size_t>(at[2]) * static_cast<std::size_t>(l.slices) +
                      static_cast<std::size_t>(at[1])) * static_cast<std::size_t>(l.channels) +
                     static_cast<std::size_t>(c)] = {static_cast<std::uint32_t>(page_of[i]), static_cast<std::uint16_t>(s)};
        }
    }
    l.hints.resize(static_cast<std::size_t>(l.channels));
    if (samples == 1) {
        for (std::size_t k = 0; k < px->channels.size() && k < l.hints.size(); ++k) {
            if (px->channels[k].color) l.hints[k].lut = lut_for_color(*px->channels[k].color);
            l.hints[k].name = px->channels[k].name;
        }
    }
    return l;
}

}  // namespace

std::optional<ImageJDescription> parse_imagej_description(std::string_view text) {
    if (!text.starts_with("ImageJ=")) return std::nullopt;
    ImageJDescription d;
    std::optional<double> min, max;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq)), value = line.substr(eq + 1);
        const auto count = [&](int& field) { field = positive_count(value).value_or(0); };
        if (key == "images") count(d.images);
        else if (key == "channels") count(d.channels);
        else if (key == "slices") count(d.slices);
        else if (key == "frames") count(d.frames);
        else if (key == "min") min = parse_decimal(value);
        else if (key == "max") max = parse_decimal(value);
    }
    if (min && max && is_usable_window(*min, *max)) {
        d.min = min;
        d.max = max;
    }
    return d;
}

ImageJMetadata parse_imagej_metadata(std::span<const std::uint8_t> data,
                                     std::span<const std::uint32_t> counts) {
    ImageJMetadata out;
    if (counts.empty() || data.size() < 4 || counts[0] < 4 || counts[0] > data.size()) return out;
    // The header: the magic number, then (type, count) pairs; the items follow in that order,
    // each as long as its entry in counts. The byte order is the one that reads the magic.
    bool big = true;
    if (read_u32(data.data(), true) != kMagic) {
        if (read_u32(data.data(), false) != kMagic) return out;
        big = false;
    }
    const std::size_t pairs = (counts[0] - 4) / 8;
    std::size_t item = 1;
    std::size_t at = counts[0];
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::uint8_t* h = data.data() + 4 + 8 * k;
        const std::uint32_t type = read_u32(h, big), n = read_u32(h + 4, big);
        for (std::uint32_t i = 0; i < n; ++i, ++item) {
            if (item >= counts.size()) return out;
            const std::size_t size = counts[item];
            if (size > data.size() - at) return out;
            const std::uint8_t* p = data.data() + at;
            if (type == kRanges) {
                for (std::size_t j = 0; j + 16 <= size; j += 16) {
                    const double lo = read_f64(p + j, big), hi = read_f64(p + j + 8, big);
                    if (is_usable_window(lo, hi)) {
                        out.ranges.push_back({lo, hi});
                    } else {
                        out.ranges.clear();  // one bad pair and the channels no longer line up
                        break;
                    }
                }
            } else if (type == kLabels) {
                out.labels.push_back(label_text(p, size, big));
            } else if (type == kLuts && size == 768) {
                ColorTable t;
                for (std::size_t v = 0; v < 256; ++v) t[v] = {p[v], p[256 + v], p[512 + v]};
                out.luts.push_back(t);
            }
            at += size;
        }
    }
    return out;
}

std::optional<Rgb> ome_color(long long rgba) {
    // The colour is packed with red in the top byte and alpha in the lowest, often written as a
    // signed number. The conversion keeps the low 32 bits: -16776961 is 0xFF0000FF, opaque red.
    const auto v = static_cast<std::uint32_t>(rgba);
    const std::uint8_t a = v & 0xFF;
    const Rgb c{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8)};
    // Fully transparent and plain white are treated as no colour given, so -1 yields nullopt.
    if (a == 0 || c == Rgb{255, 255, 255}) return std::nullopt;
    return c;
}

std::vector<OmePixels> parse_ome_images(std::string_view text) {
    std::vector<OmePixels> out;
    const auto count = [](const std::optional<std::string>& v, int fallback) {
        return v ? positive_count(*v).value_or(fallback) : fallback;
    };
    for (const OmeXmlImage& image : read_ome_xml(text)) {
        OmePixels p;
        p.name = image.name;
        p.size_x = count(image.size_x, 0);
        p.size_y = count(image.size_y, 0);
        p.size_c = count(image.size_c, 1);
        p.size_z = count(image.size_z, 1);
        p.size_t = count(image.size_t, 1);
        if (image.dimension_order && valid_order(*image.dimension_order)) p.dimension_order = *image.dimension_order;
        p.significant_bits = non_negative(image.significant_bits).value_or(0);
        for (const OmeXmlChannel& xc : image.channels) {
            OmeChannel c;
            if (xc.color) {
                if (const auto v = whole_number(*xc.color)) c.color = ome_color(*v);
            }
            // Shown beside the channel's colour: no longer than any text of a figure.
            c.name = first_chars(xc.name.value_or(""), kMaxTextChars);
            c.samples_per_pixel = non_negative(xc.samples_per_pixel).value_or(1);
            p.channels.push_back(std::move(c));
        }
        for (const OmeXmlTiffData& xt : image.tiff_data) {
            OmeTiffData td;
            td.ifd = non_negative(xt.ifd);
            td.first_c = non_negative(xt.first_c).value_or(0);
            td.first_z = non_negative(xt.first_z).value_or(0);
            td.first_t = non_negative(xt.first_t).value_or(0);
            td.plane_count = non_negative(xt.plane_count);
            td.file_name = xt.file_name;
            p.tiff_data.push_back(std::move(td));
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<OmePixels> parse_ome_xml(std::string_view text) {
    std::vector<OmePixels> images = parse_ome_images(text);
    if (images.empty()) return std::nullopt;
    return std::move(images.front());
}

StackLayout stack_layout(const StackFacts& facts) {
    StackFacts f = facts;
    f.pages = std::max(f.pages, 1);
    f.samples = std::max(f.samples, 1);
    if (auto ome = ome_layout(f, parse_ome_xml(f.description))) return *ome;
    if (auto ij = imagej_layout(f)) return *ij;
    return pages_layout(f);
}

bool same_shape(const PageShape& a, const PageShape& b) {
    return a.width == b.width && a.height == b.height && a.samples == b.samples && a.bits == b.bits &&
           a.sample_format == b.sample_format && a.photometric == b.photometric;
}

namespace {

// The pages of one stack from `first`: those after it of its shape that are not reduced copies;
// a damaged page ends the run (and is refused when it is read).
std::uint32_t run_length(const std::vector<PageShape>& pages, std::size_t first) {
    std::uint32_t n = 0;
    for (std::size_t i = first; i < pages.size(); ++i) {
        const PageShape& p = pages[i];
        if (n > 0 && !p.damaged && (p.reduced || !same_shape(p, pages[first]))) break;
        ++n;
        if (p.damaged) break;
    }
    return n;
}

StackFacts facts_at(const SeriesFacts& f, std::size_t first, std::uint32_t pages) {
    StackFacts s;
    s.pages = static_cast<int>(std::min<std::uint32_t>(pages, std::numeric_limits<int>::max()));
    s.samples = static_cast<int>(std::max<std::uint32_t>(f.pages[first].samples, 1));
    s.description = f.description;
    s.imagej = f.imagej;
    s.file_name = f.file_name;
    return s;
}

// The layout's pages moved by `first` (a run that does not start at the first page).
StackLayout shifted(StackLayout l, std::uint32_t first) {
    for (PlaneRef& p : l.planes) p.page += first;
    return l;
}

// The OME Images whose every plane lies on a page of one shape present in the file.
std::vector<StackSeries> ome_series(const SeriesFacts& f) {
    std::vector<StackSeries> out;
    const std::vector<OmePixels> images = parse_ome_images(f.description);
    long long next_page = 0;  // where an Image without TiffData starts
    for (std::size_t index = 0; index < images.size(); ++index) {
        const OmePixels& px = images[index];
        const long long planes = static_cast<long long>(px.size_c) * px.size_z * px.size_t;
        const long long start = next_page;
        next_page = std::min<long long>(next_page + planes, std::numeric_limits<int>::max());
        // The samples per page come from the page of the Image's first plane.
        long long first = start;
        for (const OmeTiffData& td : px.tiff_data) {
            if (!td.file_name.empty() && td.file_name != f.file_name) continue;
            if (td.first_c == 0 && td.first_z == 0 && td.first_t == 0) {
                first = td.ifd.value_or(0);
                break;
            }
        }
        if (first < 0 || first >= static_cast<long long>(f.pages.size())) continue;
        StackFacts facts = facts_at(f, static_cast<std::size_t>(first), static_cast<std::uint32_t>(f.pages.size()));
        const auto layout = ome_layout(facts, px, start);
        if (!layout) continue;
        const PageShape& shape = f.pages[layout->planes.front().page];
        const bool one_shape = std::all_of(layout->planes.begin(), layout->planes.end(), [&](const PlaneRef& r) {
            const PageShape& page = f.pages[r.page];
            return page.damaged || (same_shape(page, shape) && !page.reduced);
        });
        if (!one_shape || shape.samples == 0) continue;
        out.push_back({px.name, layout->planes.front().page, static_cast<int>(index), *layout, {}});
    }
    return out;
}

}  // namespace

std::vector<StackSeries> stack_series(const SeriesFacts& f) {
    if (f.pages.empty()) return {StackSeries{{}, 0, 0, pages_layout(StackFacts{}), {}}};
    if (std::vector<StackSeries> ome = ome_series(f); !ome.empty()) return ome;
    std::vector<StackSeries> out;
    const std::uint32_t first_run = run_length(f.pages, 0);
    if (auto ij = imagej_layout(facts_at(f, 0, first_run)); ij && f.pages[0].samples > 0) {
        out.push_back({{}, 0, 0, *ij, {}});
        return out;
    }
    for (std::size_t at = 0; at < f.pages.size();) {
        const std::uint32_t n = run_length(f.pages, at);
        StackSeries s;
        s.first_page = static_cast<std::uint32_t>(at);
        s.layout = shifted(pages_layout(facts_at(f, at, n)), s.first_page);
        at += n;
        // Reduced copies after a one-plane picture are its pyramid; after a stack they are
        // nobody's and are passed over.
        while (at < f.pages.size() && f.pages[at].reduced && !f.pages[at].damaged) {
            if (n == 1) s.reduced_pages.push_back(static_cast<std::uint32_t>(at));
            ++at;
        }
        out.push_back(std::move(s));
        if (at > 0 && f.pages[at - 1].damaged) break;
    }
    return out;
}

}  // namespace velkaro
