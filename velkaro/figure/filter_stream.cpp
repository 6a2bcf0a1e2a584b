#include "velkaro/figure/filter_stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>

namespace velkaro {

FilterStream::FilterStream(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {
#if defined(__APPLE__)
    file_ = funopen(
        this, nullptr,
        [](void* self, const char* data, int size) -> int {
            return write_bytes(self, data, static_cast<std::size_t>(size)) ? size : -1;
        },
        nullptr, nullptr);
#else
    cookie_io_functions_t io{};
    // A failed write is 0 bytes written: the C library takes -1 for a huge count here and
    // copies past the caller's buffer.
    io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
        return write_bytes(self, data, size) ? static_cast<ssize_t>(size) : 0;
    };
    file_ = fopencookie(this, "w", io);
#endif
    // Large blocks: the sink's work per call is small, the calls would dominate.
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, std::size_t{1} << 20);
}

FilterStream::~FilterStream() {
    // Closing flushes what is still buffered, so the sink can run here with its result lost; a
    // caller that needs the result calls close() first.
    if (file_ != nullptr) std::fclose(file_);
}

bool FilterStream::close() {
    if (file_ == nullptr) return false;
    std::FILE* f = file_;
    // Cleared first because fclose gives up the stream even when it fails, so the destructor must
    // not close it again.
    file_ = nullptr;
    const bool closed = std::fclose(f) == 0;
    // fclose may report just its own last flush; failed_ also remembers a block refused earlier.
    return closed && !failed_;
}

bool FilterStream::write_bytes(void* self, const char* data, std::size_t size) {
    auto* s = static_cast<FilterStream*>(self);
    if (s->failed_ || !s->sink_(std::string_view(data, size))) s->failed_ = true;
    return !s->failed_;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

bool Base64Sink::flush() {
    if (buffered_ > 0 && std::fwrite(buffer_, 1, buffered_, out_) != buffered_) return false;
    buffered_ = 0;
    return true;
}

bool Base64Sink::put(int n) {
    if (buffered_ + 4 > sizeof buffer_ && !flush()) return false;
    // Missing bytes count as zero bits. For "Ma", n is 2 and v is 0x4D6100, whose six-bit parts
    // 19, 22 and 4 give "TWE", and '=' fills the fourth place.
    const unsigned v = (unsigned{pending_[0]} << 16) | (n > 1 ? unsigned{pending_[1]} << 8 : 0u) |
                       (n > 2 ? unsigned{pending_[2]} : 0u);
    buffer_[buffered_++] = kBase64[(v >> 18) & 63];
    buffer_[buffered_++] = kBase64[(v >> 12) & 63];
    buffer_[buffered_++] = n > 1 ? kBase64[(v >> 6) & 63] : '=';
    buffer_[buffered_++] = n > 2 ? kBase64[v & 63] : '=';
    return true;
}

bool Base64Sink::operator()(std::string_view bytes) {
    auto take = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) pending_[pending_size_++] = static_cast<unsigned char>(bytes[i]);
        bytes.remove_prefix(n);
    };
    if (pending_size_ > 0) {
        take(std::min<std::size_t>(3 - static_cast<std::size_t>(pending_size_), bytes.size()));
        if (pending_size_ < 3) return true;
        if (!put(3)) return false;
        pending_size_ = 0;
    }
    // Whole groups straight from the input.
    while (bytes.size() >= 3) {
        if (buffered_ + 4 > sizeof buffer_ && !flush()) return false;
        // Limited by the input and by the room left; both allow at least one group here, so the
        // loop moves on.
        const std::size_t groups = std::min(bytes.size() / 3, (sizeof buffer_ - buffered_) / 4);
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        char* out = buffer_ + buffered_;
        for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
            const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | unsigned{in[2]};
            out[0] = kBase64[v >> 18];
            out[1] = kBase64[(v >> 12) & 63];
            out[2] = kBase64[(v >> 6) & 63];
            out[3] = kBase64[v & 63];
        }
        buffered_ += groups * 4;
        bytes.remove_prefix(groups * 3);
    }
    take(bytes.size());
    return true;
}

bool Base64Sink::finish() {
    if (pending_size_ > 0 && !put(pending_size_)) return false;
    pending_size_ = 0;
    return flush();
}

bool PngDataSink::operator()(std::string_view bytes) {
    while (!bytes.empty()) {
        if (signature_left_ > 0) {
            const std::size_t n = std::min(signature_left_, bytes.size());
            signature_left_ -= n;
            bytes.remove_prefix(n);
            continue;
        }
        // With both counters at zero the input stands between chunks. The eight header bytes may
        // arrive over several calls, so they gather in header_.
        if (data_left_ == 0 && crc_left_ == 0) {
            // A chunk's length and type.
            const std::size_t n = std::min(sizeof header_ - header_size_, bytes.size());
            std::copy_n(bytes.data(), n, header_ + header_size_);
            header_size_ += n;
            bytes.remove_prefix(n);
            if (header_size_ < sizeof header_) continue;
            header_size_ = 0;
            data_left_ = (std::uint32_t{header_[0]} << 24) | (std::uint32_t{header_[1]} << 16) |
                         (std::uint32_t{header_[2]} << 8) | std::uint32_t{header_[3]};
            const std::string_view type(reinterpret_cast<const char*>(header_ + 4), 4);
            in_idat_ = type == "IDAT";
            if (type == "IEND") ended_ = true;
            // Set for empty chunks too: IEND has length 0, and this count alone keeps its CRC from
            // being read as the next header.
            crc_left_ = 4;
            continue;
        }
        if (data_left_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<unsigned long long>(data_left_, bytes.size()));
            if (in_idat_ && !out_(bytes.substr(0, n))) return false;
            data_left_ -= n;
            bytes.remove_prefix(n);
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<unsigned long long>(crc_left_, bytes.size()));
        crc_left_ -= n;
        bytes.remove_prefix(n);
    }
    return true;
}

}  // namespace velkaro
