// A stdio stream whose bytes go to a function, so that an encoder that writes to a FILE (the
// PNG encoder) can write through a transformation into another file: base64 for SVG, the
// unwrapped zlib data of a PNG for PDF.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

namespace velkaro {

class FilterStream {
public:
    // sink gets every byte written, in order; it returns false when it cannot go on, which
    // makes the write fail.
    explicit FilterStream(std::function<bool(std::string_view)> sink);
    FilterStream(const FilterStream&) = delete;
    FilterStream& operator=(const FilterStream&) = delete;
    ~FilterStream();

    // nullptr when the stream could not be opened.
    std::FILE* file() { return file_; }
    // Flushes and closes the stream; false when any write failed.
    bool close();

private:
    // False when the sink has failed, now or before.
    static bool write_bytes(void* self, const char* data, std::size_t size);
    std::function<bool(std::string_view)> sink_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// A sink that writes base64 to a file; finish() writes the last group with its padding.
class Base64Sink {
public:
    explicit Base64Sink(std::FILE* out) : out_(out) {}
    bool operator()(std::string_view bytes);
    bool finish();

private:
    bool put(int n);
    std::FILE* out_;
    unsigned char pending_[3] = {0, 0, 0};
    int pending_size_ = 0;
    char buffer_[1 << 16];
    std::size_t buffered_ = 0;
    bool flush();
};

// A sink that takes a PNG file and passes on only the zlib data of its IDAT chunks, which is
// what a PDF image with the PNG predictors holds.
class PngDataSink {
public:
    explicit PngDataSink(std::function<bool(std::string_view)> out) : out_(std::move(out)) {}
    bool operator()(std::string_view bytes);
    // True when the PNG ended with its IEND chunk.
    bool complete() const { return ended_; }

private:
    std::function<bool(std::string_view)> out_;
    unsigned char header_[8] = {};
    std::size_t header_size_ = 0;
    std::size_t signature_left_ = 8;
    unsigned long long data_left_ = 0;  // of the current chunk, its CRC included
    bool in_idat_ = false;
    unsigned long long crc_left_ = 0;
    bool ended_ = false;
};

}  // namespace velkaro
