// What the figure tests share: pictures like the ones users bring, and a folder of files per
// test.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro::testing {

// A camera-like photograph: smooth light and shade with sensor noise.
inline RgbImage photo(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double base = 90 + 60 * std::sin(x * 0.031 + seed) * std::cos(y * 0.023);
            auto v = [&](double k) {
                return static_cast<std::uint8_t>(std::clamp(base * k + grain(rng), 0.0, 255.0));
            };
            img.set_pixel(x, y, Rgb{v(1.2), v(1.0), v(0.7)});
        }
    }
    return img;
}

// A microscopy-like picture: dark background, dim noise and a few bright round structures.
inline RgbImage micrograph(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    std::poisson_distribution<int> dark(4);
    struct Blob {
        double x, y, r;
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 6; ++i) {
        blobs.push_back({static_cast<double>(rng() % static_cast<unsigned>(w)),
                         static_cast<double>(rng() % static_cast<unsigned>(h)),
                         4.0 + static_cast<double>(rng() % 20)});
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double glow = 0;
            for (const Blob& b : blobs) {
                const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y);
                glow += 200 * std::exp(-d2 / (2 * b.r * b.r));
            }
            const int g = std::min(255, dark(rng) + static_cast<int>(glow));
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(g / 4), static_cast<std::uint8_t>(g), 0});
        }
    }
    return img;
}

// A fresh folder for each test, removed afterwards (also when the test made it read-only).
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("velkaro_figure_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path dir_;
};

// While it lives, files of this process cannot grow beyond `bytes`: a write past it fails part
// way with EFBIG, as on a full disk, for any user, root included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction old_action_ {};
    rlimit saved_{};
};

}  // namespace velkaro::testing
