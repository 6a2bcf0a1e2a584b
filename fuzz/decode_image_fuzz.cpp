// decode_image on arbitrary file contents: it must either throw ImageError or give a picture
// whose every pixel was written by the decoder (two decodes into buffers filled with different
// bytes must agree).
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "memory_file.h"
#include "velkaro/image/codec.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    velkaro::codec_init(*argc > 0 ? (*argv)[0] : "decode_image_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkaro::fuzz::MemoryFile file(data, size);
    velkaro::RgbImage first;
    bool decoded = false;
    for (const int fill : {0x00, 0xFF}) {
        velkaro::set_decode_fill_for_testing(fill);
        try {
            velkaro::RgbImage img = velkaro::decode_image(file.path());
            if (!decoded) {
                first = std::move(img);
                decoded = true;
            } else if (!(img == first)) {
                std::fprintf(stderr, "pixels left unwritten by the decoder\n");
                std::abort();
            }
        } catch (const velkaro::ImageError&) {
            if (decoded) {
                std::fprintf(stderr, "decoded once, refused the second time\n");
                std::abort();
            }
        }
    }
    return 0;
}
