// Structure checks of image files, made before any pixel is decoded: the file must hold
// everything its headers promise, and no more pixels may be promised than the data present
// can possibly encode. A file cut short, or a tiny file whose header claims a huge picture,
// is refused here cheaply instead of being decoded into a large, partly unwritten picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace velkaro
