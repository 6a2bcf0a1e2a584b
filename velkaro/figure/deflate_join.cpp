#include "velkaro/figure/deflate_join.h"

#include <array>
#include <cstring>

namespace velkaro::detail {
namespace {

// Bits are read least significant first, as deflate packs them. The buffer keeps at least 56
// bits after a refill; past the end of the data it is filled with zeros, and a stream that
// reads into them is rejected at the end.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void refill() {
        if (pos_ + 8 <= size_) {
            std::uint64_t w;
            std::memcpy(&w, data_ + pos_, 8);
            // The bytes beyond the counted ones land above bitcnt_ too; the next refill ORs the
            // same bits over them, so they do no harm.
            buf_ |= w << bitcnt_;
            pos_ += (63 - bitcnt_) >> 3;
            bitcnt_ |= 56;
            return;
        }
        while (bitcnt_ <= 56) {
            if (pos_ < size_) buf_ |= std::uint64_t{data_[pos_]} << bitcnt_;
            ++pos_;
            bitcnt_ += 8;
        }
    }
    std::uint64_t peek() const { return buf_; }
    void consume(unsigned n) {
        buf_ >>= n;
        bitcnt_ -= n;
    }
    // n <= 32 bits, after a refill.
    std::uint32_t take(unsigned n) {
        const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }
    std::uint64_t bit_position() const { return std::uint64_t{pos_} * 8 - bitcnt_; }
    bool overran() const { return bit_position() > std::uint64_t{size_} * 8; }

    // Moves to the next byte boundary and skips n whole bytes; false past the end.
    bool skip_bytes_aligned(std::size_t n) {
        consume(bitcnt_ & 7);
        const std::uint64_t at = bit_position() / 8;
        if (at + n > size_) return false;
        pos_ = static_cast<std::size_t>(at + n);
        buf_ = 0;
        bitcnt_ = 0;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buf_ = 0;
    unsigned bitcnt_ = 0;
};

// A table entry: bits 0-7 the bits to consume (code and extra bits), bits 8-10 the kind,
// bits 16-31 the symbol (code lengths) or, for a link, the subtable's offset with its index
// width in bits 0-7.
enum Kind : std::uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kLink = 3, kInvalid = 4 };

constexpr std::uint32_t entry(std::uint32_t bits, Kind kind, std::uint32_t value = 0) {
    return bits | (std::uint32_t{kind} << 8) | (value << 16);
}
constexpr unsigned entry_bits(std::uint32_t e) { return e & 0xFF; }
constexpr Kind entry_kind(std::uint32_t e) { return static_cast<Kind>((e >> 8) & 7); }
constexpr std::uint32_t entry_value(std::uint32_t e) { return e >> 16; }

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,
                                                         4, 4, 5, 5, 6, 6, 7, 7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

enum class Alphabet { kLitLen, kDistance, kCodeLength };

constexpr unsigned kMaxMainBits = 11;

// What a decoded symbol means to the walk, with its extra bits folded into the bits to consume.
std::uint32_t leaf(Alphabet a, unsigned symbol, unsigned code_bits) {
    switch (a) {
        case Alphabet::kCodeLength: return entry(code_bits, kLiteral, symbol);
        case Alphabet::kDistance:
            if (symbol >= kDistanceExtra.size()) return entry(0, kInvalid);
            return entry(code_bits + kDistanceExtra[symbol], kLiteral);
        case Alphabet::kLitLen:
            if (symbol < 256) return entry(code_bits, kLiteral);
            if (symbol == 256) return entry(code_bits, kEndOfBlock);
            if (symbol - 257 >= kLengthExtra.size()) return entry(0, kInvalid);
            return entry(code_bits + kLengthExtra[symbol - 257], kLength);
    }
    return entry(0, kInvalid);
}

unsigned reverse_bits(unsigned code, unsigned n) {
    unsigned r = 0;
    for (unsigned i = 0; i < n; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// A two-level decoding table of a canonical Huffman code: the first `main_bits` bits index the
// main table; longer codes go through a subtable. Unused codes of an incomplete code decode as
// invalid. False for an over-subscribed code.
bool build_table(const std::uint8_t* lengths, unsigned count, unsigned main_bits, Alphabet alphabet,
                 std::vector<std::uint32_t>& table) {
    constexpr unsigned kMaxBits = 15;
    std::array<unsigned, kMaxBits + 1> per_length{};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        left = 2 * left - static_cast<int>(per_length[len]);
        if (left < 0) return false;
    }
    std::array<unsigned, kMaxBits + 2> next{};
    for (unsigned len = 1; len <= kMaxBits; ++len) next[len + 1] = (next[len] + per_length[len]) << 1;

    const unsigned main_size = 1u << main_bits;
    table.assign(main_size, entry(0, kInvalid));
    // Each main slot that long codes share gets a subtable as wide as the longest of them.
    std::array<std::uint8_t, 1u << kMaxMainBits> sub_bits{};
    std::array<unsigned, kMaxBits + 2> code = next;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len <= main_bits) continue;
        const unsigned r = reverse_bits(code[len]++, len);
        auto& w = sub_bits[r & (main_size - 1)];
        w = static_cast<std::uint8_t>(std::max<unsigned>(w, len - main_bits));
    }
    for (unsigned slot = 0; slot < main_size; ++slot) {
        if (sub_bits[slot] == 0) continue;
        table[slot] = entry(sub_bits[slot], kLink, static_cast<std::uint32_t>(table.size()));
        table.resize(table.size() + (std::size_t{1} << sub_bits[slot]), entry(0, kInvalid));
    }
    code = next;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        const unsigned r = reverse_bits(code[len]++, len);
        const std::uint32_t e = leaf(alphabet, s, len);
        if (len <= main_bits) {
            for (unsigned i = r; i < main_size; i += 1u << len) table[i] = e;
        } else {
            const std::uint32_t link = table[r & (main_size - 1)];
            const unsigned width = entry_bits(link);
            const std::size_t base = entry_value(link);
            for (unsigned i = r >> main_bits; i < (1u << width); i += 1u << (len - main_bits)) {
                table[base + i] = e;
            }
        }
    }
    return true;
}

// Decodes one symbol; the reader holds at least 15 bits more than needed.
inline std::uint32_t decode(const std::vector<std::uint32_t>& table, unsigned main_bits,
                            std::uint64_t bits) {
    std::uint32_t e = table[bits & ((1u << main_bits) - 1)];
    if (entry_kind(e) == kLink) {
        e = table[entry_value(e) + ((bits >> main_bits) & ((1u << entry_bits(e)) - 1))];
    }
    return e;
}

constexpr unsigned kLitLenBits = 11;

// Main entries of literals whose codes are short take in the literals that follow within the
// same index bits, so the walk steps over several at once (only their number of bits matters).
void merge_literals(std::vector<std::uint32_t>& table, unsigned main_bits) {
    const std::vector<std::uint32_t> single(table.begin(), table.begin() + (1u << main_bits));
    for (unsigned i = 0; i < (1u << main_bits); ++i) {
        const std::uint32_t first = single[i];
        if (entry_kind(first) != kLiteral) continue;
        unsigned used = entry_bits(first);
        for (;;) {
            const std::uint32_t next = single[i >> used];
            if (entry_kind(next) != kLiteral || used + entry_bits(next) > main_bits) break;
            used += entry_bits(next);
        }
        table[i] = entry(used, kLiteral);
    }
}
constexpr unsigned kDistanceBits = 8;
constexpr unsigned kCodeLengthBits = 7;

bool read_dynamic_tables(BitReader& in, std::vector<std::uint32_t>& litlen,
                         std::vector<std::uint32_t>& dist) {
    in.refill();
    const unsigned hlit = in.take(5) + 257;
    const unsigned hdist = in.take(5) + 1;
    const unsigned hclen = in.take(4) + 4;
    if (hlit > 286 || hdist > 30) return false;
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> cl{};
    for (unsigned i = 0; i < hclen; ++i) {
        in.refill();
        cl[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    std::vector<std::uint32_t> cl_table;
    if (!build_table(cl.data(), 19, kCodeLengthBits, Alphabet::kCodeLength, cl_table)) return false;
    std::array<std::uint8_t, 286 + 30> lengths{};
    const unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
        in.refill();
        const std::uint32_t e = cl_table[in.peek() & ((1u << kCodeLengthBits) - 1)];
        if (entry_kind(e) != kLiteral) return false;
        in.consume(entry_bits(e));
        const unsigned sym = entry_value(e);
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        unsigned repeat;
        std::uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (i + repeat > total) return false;
        for (unsigned k = 0; k < repeat; ++k) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;
    if (!build_table(lengths.data(), hlit, kLitLenBits, Alphabet::kLitLen, litlen)) return false;
    merge_literals(litlen, kLitLenBits);
    return build_table(lengths.data() + hlit, hdist, kDistanceBits, Alphabet::kDistance, dist);
}

void fixed_tables(std::vector<std::uint32_t>& litlen, std::vector<std::uint32_t>& dist) {
    std::array<std::uint8_t, 288> l{};
    for (unsigned s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build_table(l.data(), 288, kLitLenBits, Alphabet::kLitLen, litlen);
    merge_literals(litlen, kLitLenBits);
    std::array<std::uint8_t, 32> d;
    d.fill(5);
    build_table(d.data(), 32, kDistanceBits, Alphabet::kDistance, dist);
}

// Walks the symbols of one Huffman-coded block up to its end-of-block code.
bool skip_coded_block(BitReader& in, const std::vector<std::uint32_t>& litlen,
                      const std::vector<std::uint32_t>& dist) {
    for (;;) {
        if (in.overran()) return false;
        in.refill();
        const std::uint32_t e = decode(litlen, kLitLenBits, in.peek());
        const Kind kind = entry_kind(e);
        in.consume(entry_bits(e));
        if (kind == kLiteral) continue;
        if (kind == kEndOfBlock) return true;
        if (kind != kLength) return false;
        // At most 20 bits were taken since the refill: the distance's 28 still fit.
        const std::uint32_t d = decode(dist, kDistanceBits, in.peek());
        if (entry_kind(d) != kLiteral) return false;
        in.consume(entry_bits(d));
    }
}

}  // namespace

std::optional<DeflateEnd> scan_deflate(const std::uint8_t* data, std::size_t size) {
    BitReader in(data, size);
    std::vector<std::uint32_t> litlen, dist;
    litlen.reserve(4096);
    dist.reserve(2048);
    for (;;) {
        in.refill();
        const std::uint64_t header = in.bit_position();
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) {
            in.consume(in.bit_position() % 8 == 0 ? 0 : static_cast<unsigned>(8 - in.bit_position() % 8));
            in.refill();
            const unsigned len = in.take(16);
            const unsigned nlen = in.take(16);
            if ((len ^ 0xFFFF) != nlen || !in.skip_bytes_aligned(len)) return std::nullopt;
        } else if (type == 1 || type == 2) {
            if (type == 1) {
                fixed_tables(litlen, dist);
            } else if (!read_dynamic_tables(in, litlen, dist)) {
                return std::nullopt;
            }
            if (!skip_coded_block(in, litlen, dist)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (in.overran()) return std::nullopt;
        if (final) return DeflateEnd{header, in.bit_position()};
    }
}

bool make_continuable(std::vector<std::uint8_t>& stream, std::size_t offset) {
    if (offset > stream.size()) return false;
    const auto end = scan_deflate(stream.data() + offset, stream.size() - offset);
    if (!end) return false;
    std::uint8_t* s = stream.data() + offset;
    s[end->last_header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (end->last_header_bit % 8)));
    // An empty stored block: a header of three zero bits right after the last block, zero bits
    // to the byte boundary, then LEN 0 and its complement.
    const std::uint64_t header_end = end->end_bit + 3;
    const std::size_t bytes = static_cast<std::size_t>((header_end + 7) / 8);
    stream.resize(offset + bytes, 0);
    s = stream.data() + offset;
    const std::size_t last_used = static_cast<std::size_t>(end->end_bit / 8);
    if (last_used < bytes) {
        s[last_used] &= static_cast<std::uint8_t>((1u << (end->end_bit % 8)) - 1);
        std::memset(s + last_used + 1, 0, bytes - last_used - 1);
    }
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

}  // namespace velkaro::detail
