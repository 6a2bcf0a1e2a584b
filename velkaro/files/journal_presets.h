// Journal presets: what a journal asks of a figure, one entry per journal and column, as data.
// The table installed with the program (journals.json beside the executable or in
// share/velkaro) comes first; a table of the same form in the settings folder
// (~/.velkaro/journals.json) adds entries and replaces those of the same name.
//
// The file: {"version": 1, "journals": [ENTRY, …]}. An entry needs "name" (lower-case letters,
// digits, "-", "." and "_"), "journal", "column" and "width_mm"; every other key may be null or
// left out, which means the journal says nothing about it:
//   max_height_mm, min_text_pt, max_text_pt, min_line_pt, photo_dpi, advised_dpi, max_file_mb
//   (numbers in the unit their name ends with, MB being 10^6 bytes), formats (a list of
//   "PNG", "JPEG", "TIFF", "PDF", "SVG" or other names), fonts (a list of names), source, read
//   (a date), checked (the keys compared with a stored copy of the source page),
//   checked_against, note.
// An entry that is not usable is left out with one sentence naming it and what is wrong; the
// reader never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/base/value.h"

namespace velkaro {

inline constexpr std::string_view kJournalTableFile = "journals.json";

struct JournalPreset {
    std::string name;     // "nature-2col": what --journal and files name it by
    std::string journal;  // "Nature"
    std::string column;   // "2 columns"
    double width_mm = 0;
    std::optional<double> max_height_mm;
    std::optional<double> min_text_pt;
    std::optional<double> max_text_pt;
    std::optional<double> min_line_pt;
    // The least resolution of photographs at their printed size, and what the journal advises.
    std::optional<int> photo_dpi;
    std::optional<int> advised_dpi;
    std::vector<std::string> formats;  // upper case; empty: any
    std::optional<double> max_file_mb;
    std::vector<std::string> fonts;
    std::string source;
    std::string read;
    std::vector<std::string> checked;
    std::string checked_against;
    std::string note;
    friend bool operator==(const JournalPreset&, const JournalPreset&) = default;
};

struct JournalTable {
    std::vector<JournalPreset> presets;
    // One sentence for each entry left out, and for a file that could not be read.
    std::vector<std::string> problems;
};

// The entries of a parsed table; `who` begins each sentence ("journals.json: ").
JournalTable read_journal_table(const Value& document, const std::string& who);

// The table in a file; a missing file is an empty table without a problem when `optional`.
JournalTable load_journal_table(const std::string& path, bool optional = false);

// The installed table (the first program data folder that holds journals.json), then the one in
// the settings folder `config_dir` over it.
JournalTable program_journal_table(const std::string& config_dir);

// `over`'s entries added to `base`, each replacing an entry of the same name in place.
JournalTable merged_journal_tables(JournalTable base, JournalTable over);

// The entry of that name (exactly), or null.
const JournalPreset* find_journal(const std::vector<JournalPreset>& presets, std::string_view name);

// "Nature — 2 columns, 183 mm": how the size control lists an entry.
std::string journal_choice_text(const JournalPreset& preset);

}  // namespace velkaro
