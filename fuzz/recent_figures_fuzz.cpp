// The list of recent figures on arbitrary file contents: the reader never throws, keeps only
// what the list may hold, and the file written from what it read reads back to the same list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "velkaro/base/utf8.h"
#include "velkaro/files/recent_figures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkaro::fuzz::MemoryFile file(data, size);
    const velkaro::RecentFigures list = velkaro::load_recent_figures_file(file.path());
    if (list.paths.size() > velkaro::kRecentFiguresLimit) std::abort();
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        const std::string& p = list.paths[i];
        if (p.empty() || p[0] != '/' || !velkaro::is_valid_utf8(p)) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (list.paths[j] == p) std::abort();
    }
    const std::string text = velkaro::recent_figures_text(list);
    const velkaro::fuzz::MemoryFile again(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size());
    if (velkaro::load_recent_figures_file(again.path()) != list) std::abort();
    return 0;
}
