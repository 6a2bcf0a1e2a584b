// Build-time tool: renders the program's icon in the icon theme's sizes from the logo, with the
// program's own Lanczos-3 resampler, exactly as the window makes its icons (each size straight
// from the logo, stretched to a square).
//
//   make_icons LOGO OUT_DIR SIZE...   writes OUT_DIR/<SIZE>x<SIZE>/apps/velkaro.png
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "velkaro/figure/export_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/base/value.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_icons LOGO OUT_DIR SIZE...\n");
        return 2;
    }
    try {
        velkaro::codec_init(argv[0]);
        const velkaro::RgbImage logo = velkaro::decode_image(argv[1]);
        for (int i = 3; i < argc; ++i) {
            const auto size = velkaro::parse_whole_number(argv[i]);
            if (!size || *size < 1 || *size > 4096) {
                std::fprintf(stderr, "make_icons: not an icon size: %s\n", argv[i]);
                return 2;
            }
            const int n = static_cast<int>(*size);
            const std::string name = std::to_string(n) + "x" + std::to_string(n);
            const std::filesystem::path dir = std::filesystem::path(argv[2]) / name / "apps";
            std::filesystem::create_directories(dir);
            velkaro::write_figure_file(velkaro::resample_lanczos(logo, n, n),
                                       (dir / "velkaro.png").string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
