// Joining independently compressed raw deflate streams into one stream.
//
// A compressor that works on whole buffers ends its output with a block marked final, at a
// bit position it does not report. To let another stream follow, the final mark is cleared
// and the stream is ended on a byte boundary with an empty stored block, as a sync flush does.
// Finding both places needs a walk over the stream's blocks, which is what scan_deflate does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkaro::detail {

struct DeflateEnd {
    std::uint64_t last_header_bit = 0;  // the final block's first header bit (its final flag)
    std::uint64_t end_bit = 0;          // the first bit after the final block
};

// Walks the blocks of a complete raw deflate stream. Nothing if the data is not one (a bad
// code, a length past the end, no final block).
std::optional<DeflateEnd> scan_deflate(const std::uint8_t* data, std::size_t size);

// Makes the raw deflate stream in stream[offset ..] one that more blocks can follow: clears
// its final mark, cuts it after its last block and appends an empty stored block. False (and
// stream unchanged) if the data is not a complete deflate stream.
bool make_continuable(std::vector<std::uint8_t>& stream, std::size_t offset);

}  // namespace velkaro::detail
