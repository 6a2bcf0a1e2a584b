// Structure checks of image files, made before any pixel is decoded: the file must hold
// everything its headers promise, and no more pixels may be promised than the data present
// can possibly encode. A file cut short, or a tiny file whose header claims a huge picture,
// is refused here cheaply instead of being decoded into a large, partly unwritten picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velkaro {

// Reads up to n bytes at offset into buf; returns how many were read (fewer only at the end).
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buf, std::size_t n)>;

struct ContainerCheck {
    std::string problem;      // empty when the file is whole; else the reason, for a person
    std::uint64_t width = 0;  // the picture size the header gives (0 when it gives none)
    std::uint64_t height = 0;
};

// Each walks the whole block structure of its format (chunks, markers, blocks) to its end
// marker, without decoding. `size` is the file's size in bytes.
ContainerCheck check_png(const ReadAt& read, std::uint64_t size);
ContainerCheck check_jpeg(const ReadAt& read, std::uint64_t size);
ContainerCheck check_gif(const ReadAt& read, std::uint64_t size);
// TIFF (classic and BigTIFF): the first directory only, which is the picture that is opened.
// Every strip or tile must lie inside the file, and for the usual compressions the data present
// must be able to hold the picture that the directory promises.
ContainerCheck check_tiff(const ReadAt& read, std::uint64_t size);

// One page (directory) of a TIFF: the checks of check_tiff, and how its samples are stored.
struct TiffPage {
    ContainerCheck check;
    std::uint32_t bits = 1;           // bits per sample (the first sample's)
    std::uint32_t samples = 1;        // samples per pixel
    std::uint32_t sample_format = 1;  // 1 unsigned, 2 signed, 3 floating point
    std::uint32_t photometric = 1;
    std::uint32_t alpha_samples = 0;  // samples that ExtraSamples marks as alpha
    bool reduced = false;             // a reduced-resolution copy of another page
    bool tiled = false;               // stored in tiles rather than strips
    // The page's reduced-resolution copies kept in its SubIFDs (OME-TIFF pyramids), largest
    // first as the file lists them, each checked as a page; up to kMaxSubIfds.
    std::vector<TiffPage> subifds;
};

// SubIFDs of a page beyond this are not looked at.
inline constexpr std::size_t kMaxSubIfds = 32;

struct TiffPages {
    // From the first page along the chain of directories, up to a damaged one (included, with
    // its problem) or the limit.
    std::vector<TiffPage> pages;
    std::string description;                   // ImageDescription of the first page
    std::vector<std::uint8_t> imagej_data;     // the first page's tags 50839 and 50838
    std::vector<std::uint32_t> imagej_counts;
};
TiffPages read_tiff_pages(const ReadAt& read, std::uint64_t size, std::size_t max_pages);

}  // namespace velkaro
