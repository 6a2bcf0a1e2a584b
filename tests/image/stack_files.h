// A fixture for tests that decode TIFF stacks they write: a folder of their own, removed after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"

namespace velkaro::testing {

class StackFiles : public ::testing::Test {
protected:
    void SetUp() override {
        codec_init("image_tests");
        char pattern[] = "/tmp/velkaro-stack-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const StackTiff& t) {
        const std::string path = (dir_ / name).string();
        write_file(path, write_stack_tiff(t));
        return path;
    }
    std::filesystem::path dir_;
};

}  // namespace velkaro::testing
