// The figure file loader on arbitrary file contents: it never throws, every problem it reports is
// a short sentence, and the figure written from what it read reads back to the same text.
#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "velkaro/files/figure_document.h"

namespace {

// A fixed folder, so that relative image paths resolve the same way on every run.
constexpr const char* kFigureDir = "/fuzz/figures";
constexpr const char* kFigurePath = "/fuzz/figures/figure.velkaro";

std::string written_again(const std::string& text) {
    const velkaro::fuzz::MemoryFile file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::optional<velkaro::Value> doc = velkaro::load_settings_file(file.path());
    if (!doc) std::abort();
    const velkaro::FigureReadResult read = velkaro::read_figure_document(*doc, kFigureDir);
    // What the program wrote itself must read without a single complaint.
    if (!read.problems.empty()) std::abort();
    return velkaro::figure_document_text(read.doc, kFigurePath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkaro::fuzz::MemoryFile file(data, size);
    std::string reason;
    const std::optional<velkaro::FigureReadResult> read = velkaro::load_figure_file(file.path(), &reason);
    if (!read) {
        if (reason.empty()) std::abort();
        return 0;
    }
    for (const std::string& problem : read->problems)
        if (problem.empty() || problem.size() > 400) std::abort();
    (void)velkaro::missing_images(read->doc);
    // Paths are normalised when written, so the first text may differ from the input; from then
    // on writing and reading must be a fixed point.
    const std::string text = velkaro::figure_document_text(read->doc, kFigurePath);
    const std::string again = written_again(text);
    if (again != text || written_again(again) != again) std::abort();
    return 0;
}
