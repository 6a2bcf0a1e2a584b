#include "velkaro/files/journal_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "velkaro/figure/print_density.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/image/text.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

// The ranges a value must lie in to be in its unit at all: 3.5 for a width is inches typed as
// millimetres, 0.02 for a text size is not points.
struct Range {
    double min;
    double max;
};
constexpr Range kHeightMm{20, 1000};
constexpr Range kTextPt{1, 100};
constexpr Range kLinePt{0.01, 10};
constexpr Range kFileMb{0.01, 100000};

constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxEntries = 10000;

// The keys an entry may hold, in the order the installed table lists them.
constexpr std::string_view kKeys[] = {
    "name",        "journal",     "column",      "width_mm",   "max_height_mm", "min_text_pt",
    "max_text_pt", "min_line_pt", "photo_dpi",   "advised_dpi", "formats",      "max_file_mb",
    "fonts",       "source",      "read",        "checked",    "checked_against", "note"};

std::string number_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

bool usable_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// Reads one entry; the first thing wrong with it, as the end of a sentence, when it is not usable.
class EntryReader {
public:
    EntryReader(const Value& v, JournalPreset& out) : v_(v), out_(out) {}

    std::optional<std::string> read() {
        if (!v_.is_object()) return std::string("is not an object");
        if (auto e = text("name", out_.name, true)) return e;
        if (!usable_name(out_.name)) {
            return "has the name \u201c" + out_.name +
                   "\u201d; names are lower-case letters, digits, \u201c-\u201d, \u201c.\u201d and \u201c_\u201d, at most 40";
        }
        if (auto e = text("journal", out_.journal, true)) return e;
        if (auto e = text("column", out_.column, true)) return e;
        std::optional<double> width;
        if (auto e = number("width_mm", width, {kMinPrintWidthMm, kMaxPrintWidthMm}, "mm", true)) return e;
        out_.width_mm = *width;
        if (auto e = number("max_height_mm", out_.max_height_mm, kHeightMm, "mm")) return e;
        if (auto e = number("min_text_pt", out_.min_text_pt, kTextPt, "pt")) return e;
        if (auto e = number("max_text_pt", out_.max_text_pt, kTextPt, "pt")) return e;
        if (out_.min_text_pt && out_.max_text_pt && *out_.min_text_pt > *out_.max_text_pt) {
            return std::string("has \u201cmin_text_pt\u201d above \u201cmax_text_pt\u201d");
        }
        if (auto e = number("min_line_pt", out_.min_line_pt, kLinePt, "pt")) return e;
        if (auto e = dpi("photo_dpi", out_.photo_dpi)) return e;
        if (auto e = dpi("advised_dpi", out_.advised_dpi)) return e;
        if (auto e = names("formats", out_.formats, true)) return e;
        if (auto e = number("max_file_mb", out_.max_file_mb, kFileMb, "MB")) return e;
        if (auto e = names("fonts", out_.fonts, false)) return e;
        for (const auto& [key, field] : {std::pair{"source", &out_.source}, std::pair{"read", &out_.read},
                                         std::pair{"checked_against", &out_.checked_against},
                                         std::pair{"note", &out_.note}}) {
            if (auto e = text(key, *field, false)) return e;
        }
        if (auto e = names("checked", out_.checked, false)) return e;
        for (const std::string& key : out_.checked) {
            if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
                return "lists \u201c" + key + "\u201d under \u201cchecked\u201d, which is no key of an entry";
            }
        }
        return std::nullopt;
    }

private:
    // None for a missing key or null.
    const Value* member(std::string_view key) const {
        const auto it = v_.find(key);
        if (it == v_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    static std::string q(std::string_view key) { return "\u201c" + std::string(key) + "\u201d"; }

    std::optional<std::string> text(std::string_view key, std::string& out, bool required) const {
        const Value* m = member(key);
        if (m == nullptr) {
            if (required) return "has no " + q(key);
            return std::nullopt;
        }
        if (!m->is_string()) return "has " + q(key) + " that is not a text";
        out = trim(m->get<std::string>());
        if (required && out.empty()) return "has an empty " + q(key);
        return std::nullopt;
    }

    std::optional<std::string> number(std::string_view key, std::optional<double>& out, Range range,
                                      const char* unit, bool required = false) const {
        const Value* m = member(key);
        if (m == nullptr) {
            if (required) return "has no " + q(key);
            return std::nullopt;
        }
        if (!m->is_number()) return "has " + q(key) + " that is not a number of " + unit;
        const double d = m->get<double>();
        if (!std::isfinite(d) || d < range.min || d > range.max) {
            return "has " + q(key) + " " + number_text(d) + ", not " + number_text(range.min) + " to " +
                   number_text(range.max) + " " + unit;
        }
        out = d;
        return std::nullopt;
    }

    std::optional<std::string> dpi(std::string_view key, std::optional<int>& out) const {
        const Value* m = member(key);
        if (m == nullptr) return std::nullopt;
        long long n = 0;
        const bool whole = m->is_number_integer() || m->is_number_unsigned();
        if (m->is_number_unsigned()) {
            n = static_cast<long long>(std::min<unsigned long long>(m->get<unsigned long long>(), kMaxExportDpi + 1ULL));
        } else if (whole) {
            n = m->get<long long>();
        }
        if (!whole || n < kMinExportDpi || n > kMaxExportDpi) {
            return "has " + q(key) + " that is not a whole number of dots per inch from 1 to 10000";
        }
        out = static_cast<int>(n);
        return std::nullopt;
    }

    std::optional<std::string> names(std::string_view key, std::vector<std::string>& out, bool upper) const {
        const Value* m = member(key);
        if (m == nullptr) return std::nullopt;
        if (!m->is_array()) return "has " + q(key) + " that is not a list of names";
        for (const Value& item : *m) {
            if (!item.is_string() || trim(item.get<std::string>()).empty()) {
                return "has " + q(key) + " with an entry that is not a name";
            }
            std::string name = trim(item.get<std::string>());
            if (upper) {
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
                if (name == "JPG") name = "JPEG";
                if (name == "TIF") name = "TIFF";
            }
            out.push_back(std::move(name));
        }
        return std::nullopt;
    }

    const Value& v_;
    JournalPreset& out_;
};

}  // namespace

JournalTable read_journal_table(const Value& document, const std::string& who) {
    JournalTable table;
    const auto list = document.is_object() ? document.find("journals") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        table.problems.push_back(who + "the file holds no list \u201cjournals\u201d; no journal was read from it.");
        return table;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i >= kMaxEntries) {
            table.problems.push_back(who + "more than " + std::to_string(kMaxEntries) +
                                     " entries; the rest were left out.");
            break;
        }
        JournalPreset preset;
        const std::optional<std::string> wrong = EntryReader((*list)[i], preset).read();
        const std::string entry = "entry " + std::to_string(i + 1) +
                                  (preset.name.empty() ? std::string() : " (\u201c" + preset.name + "\u201d)");
        if (wrong) {
            table.problems.push_back(who + entry + " " + *wrong + "; it was left out.");
            continue;
        }
        if (!seen.insert(preset.name).second) {
            table.problems.push_back(who + entry + " repeats a name; it was left out.");
            continue;
        }
        table.presets.push_back(std::move(preset));
    }
    return table;
}

JournalTable load_journal_table(const std::string& path, bool optional) {
    std::error_code ec;
    if (optional && !std::filesystem::exists(path, ec)) return {};
    const std::string who = path + ": ";
    std::string reason;
    const std::optional<Value> doc = load_settings_file(path, &reason);
    if (!doc) {
        JournalTable table;
        table.problems.push_back(who + reason + "; no journal was read from it.");
        return table;
    }
    return read_journal_table(*doc, who);
}

JournalTable program_journal_table(const std::string& config_dir) {
    JournalTable installed;
    for (const std::string& dir : program_data_dirs()) {
        const std::string path = (std::filesystem::path(dir) / kJournalTableFile).string();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        installed = load_journal_table(path);
        break;
    }
    if (config_dir.empty()) return installed;
    return merged_journal_tables(
        std::move(installed), load_journal_table((std::filesystem::path(config_dir) / kJournalTableFile).string(), true));
}

JournalTable merged_journal_tables(JournalTable base, JournalTable over) {
    for (JournalPreset& p : over.presets) {
        const auto same = std::find_if(base.presets.begin(), base.presets.end(),
                                       [&](const JournalPreset& b) { return b.name == p.name; });
        if (same != base.presets.end()) {
            *same = std::move(p);
        } else {
            base.presets.push_back(std::move(p));
        }
    }
    base.problems.insert(base.problems.end(), over.problems.begin(), over.problems.end());
    return base;
}

const JournalPreset* find_journal(const std::vector<JournalPreset>& presets, std::string_view name) {
    const auto it = std::find_if(presets.begin(), presets.end(), [&](const JournalPreset& p) { return p.name == name; });
    return it == presets.end() ? nullptr : &*it;
}

std::string journal_choice_text(const JournalPreset& p) {
    return p.journal + " \u2014 " + p.column + ", " + print_width_text(p.width_mm);
}

}  // namespace velkaro
