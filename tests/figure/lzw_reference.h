// The TIFF LZW encoder as it first shipped: one probe per byte, nothing cached. The writer's
// encoder must give the same bytes for every input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velkaro::testing {

// Emits a clear code, the longest known strings of the input and an end code, widening codes as
// the table grows. Empty input still gives clear and end, 18 bits padded to three bytes.
inline std::vector<std::uint8_t> lzw_reference(const std::uint8_t* data, std::size_t size) {
    constexpr unsigned kClear = 256, kEoi = 257, kFirstFree = 258, kTableLimit = 4094;
    constexpr unsigned kBits = 14, kSlots = 1u << kBits;
    std::vector<std::uint8_t> out;
    std::uint64_t acc = 0;
    unsigned count = 0;
    const auto put = [&](unsigned code, unsigned bits) {
        acc = (acc << bits) | code;
        count += bits;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc >> (count - 8)));
            count -= 8;
        }
    };
    unsigned nbits = 9, free_code = kFirstFree, change_at = 512;
    put(kClear, nbits);
    if (size > 0) {
        std::vector<std::uint32_t> table(kSlots);
        unsigned ent = data[0];
        for (std::size_t i = 1; i < size; ++i) {
            const unsigned c = data[i];
            const std::uint32_t key = (ent << 8) | c;
            // Linear probing always reaches the key or a free slot: at most 3836 strings are held
            // between clears, in 16384 slots.
            unsigned slot = (key * 2654435761u) >> (32 - kBits);
            while (table[slot] != 0 && (table[slot] >> 12) != key) slot = (slot + 1) & (kSlots - 1);
            if (table[slot] != 0) {
                ent = table[slot] & 0xFFF;
                continue;
            }
            put(ent, nbits);
            // The 20-bit key sits above the 12-bit code. Codes start at 258, so a used slot is
            // never zero and zero can mean empty.
            table[slot] = (key << 12) | free_code;
            ent = c;
            if (++free_code == change_at) {
                if (free_code == kTableLimit) {
                    put(kClear, nbits);
                    std::fill(table.begin(), table.end(), 0);
                    free_code = kFirstFree;
                    nbits = 9;
                } else {
                    ++nbits;
                }
                change_at = std::min(1u << nbits, kTableLimit);
            }
        }
        put(ent, nbits);
        // No string is stored for the last code, yet a reader adds one when it sees it; counting
        // it keeps the width of the end code in step.
        ++free_code;
        if (free_code == kTableLimit) {
            put(kClear, nbits);
            nbits = 9;
        } else if (free_code == change_at) {
            ++nbits;
        }
    }
    put(kEoi, nbits);
    if (count > 0) put(0, 8 - count);
    return out;
}

}  // namespace velkaro::testing
