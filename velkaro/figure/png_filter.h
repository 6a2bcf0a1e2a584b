// PNG row filters for 8-bit RGB rows (3 bytes a pixel).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkaro::detail {

// Filters one row of n bytes with the filter whose output has the smallest sum of absolute
// signed values (the usual heuristic for true-colour images): out[0] is the filter type,
// out[1 .. n] the filtered bytes. The row filtered with "up" is written to up_out the same way,
// as it is made on the way. prev is the row above (zeros for the first row).
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out, std::uint8_t* up_out);

// The same with plain loops, and with AVX2 (only where the processor has it: have_avx2());
// filter_row takes the second where it can. Both give the same bytes.
void filter_row_plain(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                      std::uint8_t* out, std::uint8_t* up_out);
void filter_row_avx2(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                     std::uint8_t* out, std::uint8_t* up_out);

}  // namespace velkaro::detail
