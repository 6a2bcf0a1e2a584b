#include "velkaro/cli/journal_options.h"

#include <algorithm>

#include "velkaro/figure/print_size.h"

namespace velkaro {

void apply_journal_option(std::string_view name, const std::vector<JournalPreset>& presets, FigureSettings& s) {
    const std::string wanted = trim(name);
    const JournalPreset* p = find_journal(presets, wanted);
    if (p == nullptr) {
        throw JournalOptionError("--journal names no journal: \"" + wanted + "\" (--journal list names them)");
    }
    s.print.width_mm = p->width_mm;
    s.print.journal = p->name;
    if (p->photo_dpi) s.export_dpi = export_dpi_setting(std::to_string(*p->photo_dpi));
}

std::string journal_list_text(const std::vector<JournalPreset>& presets) {
    std::size_t longest = 0;
    for (const JournalPreset& p : presets) longest = std::max(longest, p.name.size());
    std::string out;
    for (const JournalPreset& p : presets) {
        out += p.name + std::string(longest + 2 - p.name.size(), ' ') + print_width_text(p.width_mm) + "\n";
    }
    return out;
}

}  // namespace velkaro
