#include "velkaro/image/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <memory>

namespace velkaro {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return; unwinding C++
// through the library is not possible, so it jumps back to the call that started the work.
struct ErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

void error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt-data notes, a missing end marker) are not fatal, as for the general decoder.
void emit_message(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

ErrorManager* install_errors(jpeg_common_struct* cinfo, ErrorManager& err) {
    cinfo->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = error_exit;
    err.pub.emit_message = emit_message;
    return &err;
}

// Compressed bytes appended to a vector that grows by doubling; its capacity stays with the
// caller's vector for the next image.
struct VectorDestination {
    jpeg_destination_mgr pub{};
    std::vector<std::uint8_t>* out = nullptr;
    std::size_t start = 0;  // where this image's bytes begin in *out
};

void grow(VectorDestination& d, std::size_t used) {
    std::vector<std::uint8_t>& v = *d.out;
    const std::size_t size = std::max<std::size_t>(v.size() * 2, d.start + used + 65536);
    v.resize(size);
    d.pub.next_output_byte = v.data() + d.start + used;
    d.pub.free_in_buffer = v.size() - d.start - used;
}

void init_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    grow(*d, 0);
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    // libjpeg asks for more room only when the whole buffer is full.
    grow(*d, d->out->size() - d->start);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// The state that must survive a longjmp lives outside the function that calls setjmp.
struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    VectorDestination dest;
    bool created = false;
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

bool compress(Compressor& c, const std::uint8_t* pixels, int w, int h, std::size_t stride, int quality,
              std::vector<std::uint8_t>& out) {
    install_errors(reinterpret_cast<jpeg_common_struct*>(&c.cinfo), c.err);
    if (setjmp(c.err.jump) != 0) return false;
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    c.dest.out = &out;
    c.dest.start = out.size();
    c.dest.pub.init_destination = init_destination;
    c.dest.pub.empty_output_buffer = empty_output_buffer;
    c.dest.pub.term_destination = term_destination;
    c.cinfo.dest = &c.dest.pub;
    c.cinfo.image_width = static_cast<JDIMENSION>(w);
    c.cinfo.image_height = static_cast<JDIMENSION>(h);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, std::clamp(quality, 1, 100), TRUE);
    c.cinfo.optimize_coding = FALSE;
    // Whole chroma at high quality, where halving it would show.
    if (quality >= 90) {
        for (int k = 0; k < c.cinfo.num_components; ++k) {
            c.cinfo.comp_info[k].h_samp_factor = 1;
            c.cinfo.comp_info[k].v_samp_factor = 1;
        }
    }
    // No metadata at all, not even the JFIF segment: the caller adds the resolution.
    c.cinfo.write_JFIF_header = FALSE;
    c.cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c.cinfo, TRUE);
    JSAMPROW rows[16];
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const JDIMENSION y = c.cinfo.next_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, c.cinfo.image_height - y);
        for (JDIMENSION k = 0; k < n; ++k) {
            rows[k] = const_cast<JSAMPROW>(pixels + (y + k) * stride);
        }
        jpeg_write_scanlines(&c.cinfo, rows, n);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

// Compressed bytes read from a stream in large blocks. libjpeg's own stdio source reads 4 KiB at
// a time, and its Huffman decoder leaves its fast path whenever fewer than a few hundred bytes
// are left in the buffer, that is near every block's end. At the end of the data it behaves as
// that source does: a warning and an inserted end marker (an empty file is an error).
struct StreamSource {
    static constexpr std::size_t kBlock = std::size_t{1} << 18;
    jpeg_source_mgr pub{};
    std::FILE* file = nullptr;
    std::unique_ptr<JOCTET[]> buffer = std::make_unique_for_overwrite<JOCTET[]>(kBlock);
    bool at_start = true;
};

void init_stream_source(j_decompress_ptr cinfo) {
    reinterpret_cast<StreamSource*>(cinfo->src)->at_start = true;
}

boolean fill_stream_buffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    std::size_t got = std::fread(src->buffer.get(), 1, StreamSource::kBlock, src->file);
    if (got == 0) {
        if (src->at_start) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer.get();
    src->pub.bytes_in_buffer = got;
    src->at_start = false;
    return TRUE;
}

void skip_stream_data(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        fill_stream_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void term_stream_source(j_decompress_ptr) {}

void use_stream_source(j_decompress_ptr cinfo, StreamSource& src, std::FILE* file) {
    src.file = file;
    src.pub.init_source = init_stream_source;
    src.pub.fill_input_buffer = fill_stream_buffer;
    src.pub.skip_input_data = skip_stream_data;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = term_stream_source;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
    cinfo->src = &src.pub;
}

// 8-bit YCbCr, RGB or grey: decoded without a colour transform of the general decoder's.
bool plain_kind(const jpeg_decompress_struct& cinfo) {
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    const bool grey = space == JCS_GRAYSCALE && cinfo.num_components == 1;
    const bool colour = (space == JCS_YCbCr || space == JCS_RGB) && cinfo.num_components == 3;
    return (grey || colour) && cinfo.data_precision == 8;
}

// A JPEG read in order, row by row, from a file the reader owns.
class JpegRows final : public RowReader {
public:
    JpegRows(std::FILE* file, std::string reason) : file_(file), reason_(std::move(reason)) {}
    ~JpegRows() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
        if (file_ != nullptr) std::fclose(file_);
    }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // False when libjpeg cannot read the header or the picture needs the general decoder.
    bool open() {
        install_errors(reinterpret_cast<jpeg_common_struct*>(&cinfo_), err_);
        if (setjmp(err_.jump) != 0) return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        use_stream_source(&cinfo_, source_, file_);
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
        if (!plain_kind(cinfo_)) return false;
        const bool grey = cinfo_.num_components == 1;
        jpeg_start_decompress(&cinfo_);
        if (cinfo_.output_components != (grey ? 1 : 3)) return false;
        grey_ = grey;
        width_ = static_cast<int>(cinfo_.output_width);
        height_ = static_cast<int>(cinfo_.output_height);
        const std::size_t stride = static_cast<std::size_t>(width_) * 3;
        line_.resize(stride);
        if (grey_) grey_line_.resize(static_cast<std::size_t>(width_));
        return true;
    }

    int width() const override { return width_; }
    int height() const override { return height_; }

    const std::uint8_t* row(int y) override {
        std::uint8_t* dst = line_.data();
        read_rows(y, 1, &dst);
        return line_.data();
    }

    void read_rows(int y, int n, std::uint8_t* const* dst) override {
        if (y < next_) throw ImageError(reason_);  // rows come in order only
        if (failed_) throw ImageError(failed_reason_);
        if (setjmp(err_.jump) != 0) {
            failed_ = true;
            failed_reason_ = reason_ + " (" + err_.message + ")";
            throw ImageError(failed_reason_);
        }
        while (next_ < y) skip_row();
        int done = 0;
        while (done < n) {
            // Several rows per call lets libjpeg hand over a whole row of blocks at once; grey
            // rows are made RGB one by one.
            JSAMPROW rows[16];
            const int m = grey_ ? 1 : std::min(16, n - done);
            for (int j = 0; j < m; ++j) rows[j] = grey_ ? grey_line_.data() : dst[done + j];
            const int got = static_cast<int>(jpeg_read_scanlines(&cinfo_, rows, static_cast<JDIMENSION>(m)));
            if (got == 0) {  // past the last row
                failed_ = true;
                failed_reason_ = reason_;
                throw ImageError(failed_reason_);
            }
            if (grey_) {
                std::uint8_t* d = dst[done];
                for (int x = 0; x < width_; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = grey_line_[x];
            }
            done += got;
            next_ += got;
        }
    }

private:
    void skip_row() {
        JSAMPROW r = grey_ ? grey_line_.data() : line_.data();
        jpeg_read_scanlines(&cinfo_, &r, 1);
        ++next_;
    }

    std::FILE* file_;
    std::string reason_;
    StreamSource source_;
    jpeg_decompress_struct cinfo_{};
    ErrorManager err_;
    bool created_ = false;
    bool grey_ = false;
    int width_ = 0;
    int height_ = 0;
    int next_ = 0;  // next row libjpeg gives
    bool failed_ = false;
    std::string failed_reason_;
    std::vector<std::uint8_t> line_;
    std::vector<std::uint8_t> grey_line_;
};

struct HeaderReader {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    bool created = false;
    ~HeaderReader() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool read_header(HeaderReader& r, std::FILE* file) {
    install_errors(reinterpret_cast<jpeg_common_struct*>(&r.cinfo), r.err);
    if (setjmp(r.err.jump) != 0) return false;
    jpeg_create_decompress(&r.cinfo);
    r.created = true;
    jpeg_stdio_src(&r.cinfo, file);
    return jpeg_read_header(&r.cinfo, TRUE) == JPEG_HEADER_OK;
}

}  // namespace

std::optional<std::array<int, 2>> jpeg_picture_size(std::FILE* file) {
    const std::optional<JpegHeader> h = jpeg_header(file);
    if (!h) return std::nullopt;
    return std::array<int, 2>{h->width, h->height};
}

std::optional<JpegHeader> jpeg_header(std::FILE* file) {
    HeaderReader r;
    if (file == nullptr || !read_header(r, file)) return std::nullopt;
    JpegHeader h;
    h.width = static_cast<int>(r.cinfo.image_width);
    h.height = static_cast<int>(r.cinfo.image_height);
    h.grey = r.cinfo.num_components == 1;
    h.plain = plain_kind(r.cinfo);
    return h;
}

void encode_jpeg_pixels(const std::uint8_t* pixels, int w, int h, std::size_t stride, int quality,
                        std::vector<std::uint8_t>& out) {
    if (w <= 0 || h <= 0) throw ImageError("Cannot write an empty image as JPEG.");
    const std::size_t start = out.size();
    Compressor c;
    if (!compress(c, pixels, w, h, stride, quality, out)) {
        out.resize(start);
        throw ImageError(std::string("Could not encode the JPEG image: ") + c.err.message);
    }
}

std::unique_ptr<RowReader> open_jpeg_rows(std::FILE* file, const std::string& reason) {
    if (file == nullptr) return nullptr;
    auto rows = std::make_unique<JpegRows>(file, reason);
    if (!rows->open()) return nullptr;
    return rows;
}

}  // namespace velkaro
