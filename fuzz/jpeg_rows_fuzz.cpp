// The export's own JPEG reader, which decodes a picture row by row into the figure's rows: on
// arbitrary bytes it declines the file (for the general decoder), or gives its rows in order,
// or fails with a reason; never more or other rows than its size says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "velkaro/image/codec.h"
#include "velkaro/image/jpeg_codec.h"

namespace {

// Pictures beyond this are skipped, as reading them would only cost time: the export opens no
// picture above the decoder's own pixel limit, and the reader's work per row does not depend
// on the height.
constexpr long long kMaxPixels = 1 << 22;

std::FILE* stream_of(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants a buffer of at least one byte.
    static const std::uint8_t empty = 0;
    return ::fmemopen(const_cast<std::uint8_t*>(size > 0 ? data : &empty), size > 0 ? size : 1,
                      "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* header = stream_of(data, size);
    if (header == nullptr) return 0;
    const auto dims = velkaro::jpeg_picture_size(header);
    std::fclose(header);
    if (!dims || static_cast<long long>((*dims)[0]) * (*dims)[1] > kMaxPixels) return 0;

    std::unique_ptr<velkaro::RowReader> rows =
        velkaro::open_jpeg_rows(stream_of(data, size), "damaged");
    if (!rows) return 0;
    const int w = rows->width(), h = rows->height();
    if (w < 1 || h < 1 || w != (*dims)[0] || h != (*dims)[1]) std::abort();
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    // Rows in uneven steps: single rows, skipped rows and batches, as the export asks for them.
    std::vector<std::uint8_t> buffer(stride * 7);
    std::uint8_t* dst[7];
    for (int k = 0; k < 7; ++k) dst[k] = buffer.data() + stride * static_cast<std::size_t>(k);
    try {
        int y = 0;
        for (int step = 0; y < h; ++step) {
            const int n = std::min(1 + step % 7, h - y);
            if (step % 5 == 4) {
                if (rows->row(y) == nullptr) std::abort();
                y += 1 + step % 3;  // the rows between are skipped
            } else {
                rows->read_rows(y, n, dst);
                y += n;
            }
        }
        // A row asked for again: a reason, never a row.
        try {
            rows->row(0);
            std::abort();
        } catch (const velkaro::ImageError&) {
        }
    } catch (const velkaro::ImageError& e) {
        if (*e.what() == '\0') std::abort();
    }
    return 0;
}
