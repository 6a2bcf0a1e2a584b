// --journal of velkaro-render: a journal preset by name sets the figure's width, its DPI and
// the journal the check applies; "list" names every preset. Toolkit-free.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/state/figure.h"
#include "velkaro/files/journal_presets.h"

namespace velkaro {

struct JournalOptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

inline constexpr std::string_view kJournalOption = "--journal";
inline constexpr std::string_view kJournalListValue = "list";

// The preset's width and journal set on the settings, and its photograph DPI as the export
// DPI when it states one. Throws JournalOptionError naming the option for an unknown name.
void apply_journal_option(std::string_view name, const std::vector<JournalPreset>& presets, FigureSettings& s);

// The program's journal table (installed, then ~/.velkaro's over it), read once; what was wrong
// in it is said on standard error, and the rest is used.
const std::vector<JournalPreset>& program_journal_presets();

// One line per preset: its name, then its width ("nature-2col   183 mm").
std::string journal_list_text(const std::vector<JournalPreset>& presets);

}  // namespace velkaro
