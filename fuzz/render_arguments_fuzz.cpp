// velkaro-render's whole command line: the input is its arguments, separated by NUL bytes. Any
// command line is either a usage error with a reason or a figure, and the figure file written
// from that figure (as --save-figure writes it) reads back without a complaint and to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "velkaro/cli/option_table.h"
#include "velkaro/cli/render_options.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"
#include "velkaro/state/figure.h"

namespace {

using namespace velkaro;

constexpr const char* kFigureDir = "/fuzz/figures";
constexpr const char* kFigurePath = "/fuzz/figures/figure.velkaro";

void check(bool ok) {
    if (!ok) std::abort();
}

std::string written_again(const std::string& text) {
    const fuzz::MemoryFile file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::optional<Value> doc = load_settings_file(file.path());
    check(doc.has_value());
    const FigureReadResult read = read_figure_document(*doc, kFigureDir);
    check(read.problems.empty());
    return figure_document_text(read.doc, kFigurePath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 40; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    RenderOptions o;
    try {
        o = parse_render_arguments(args);
    } catch (const UsageError& e) {
        check(*e.what() != '\0');
        return 0;
    }
    // Files named on the command line are not read here: only what the flags themselves say.
    if (o.layout || o.figure || o.verify) return 0;
    Described d;
    try {
        apply_settings(o, d);
        place_spans(d);
    } catch (const UsageError& e) {
        check(*e.what() != '\0');
        return 0;
    }
    FigureSettings& s = d.figure.settings;
    s.cells.spans = usable_spans(s.cols, s.rows, std::move(s.cells.spans));
    check(panel_count(s) >= 1);
    const std::string text = figure_document_text(figure_document_of(d.figure, ""), kFigurePath);
    const std::string again = written_again(text);
    check(written_again(again) == again);
    return 0;
}
