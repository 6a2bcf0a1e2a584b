#include "velkaro/cli/journal_options.h"

#include <algorithm>
#include <cstdio>

#include "velkaro/figure/print_size.h"
#include "velkaro/files/settings_files.h"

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

const std::vector<JournalPreset>& program_journal_presets() {
    static const JournalTable table = [] {
        JournalTable t = program_journal_table(config_dir());
        for (const std::string& problem : t.problems) std::fprintf(stderr, "velkaro-render: warning: %s\n", problem.c_str());
        return t;
    }();
    return table.presets;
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
