// The check before a figure goes to a journal: what the journal (or, where it says nothing,
// the general rule) would object to, each finding naming the panel or mark it concerns and
// what to change. A pure function of the figure, its plan and the journal's rules.
//
// The rules run one after another over one context (figure_check.cpp keeps them in a table);
// a new mark adds its rule there, and its findings take their place in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/files/journal_presets.h"
#include "velkaro/state/figure.h"

namespace velkaro {

// What is checked where a journal says nothing, or no journal is chosen.
inline constexpr int kGeneralPhotoDpi = 300;

// The limits a figure is checked against, and whose they are.
struct CheckRules {
    std::string who;  // "Nature", or "journals" for the general rules
    std::optional<std::string> journal_name;  // the preset, when one was found
    // Whose each minimum is: the journal's where it gives one, else the general rule's.
    bool journal_text = false;
    bool journal_line = false;
    bool journal_dpi = false;
    double min_text_pt = kMinLetteringPt;
    double min_line_pt = kMinLinePt;
    int photo_dpi = kGeneralPhotoDpi;
    double max_enlargement = kMaxEnlargement;
    std::optional<double> max_height_mm;
    std::optional<double> max_file_mb;
    std::vector<std::string> formats;  // empty: any
};

// The rules for a figure set for `journal` (a preset's name; empty for none), from the presets.
// A name the presets do not hold gives the general rules.
CheckRules check_rules_for(const std::string& journal, const std::vector<JournalPreset>& presets);

struct Finding {
    std::string subject;  // "Panel B", "Panel letters", "Scale bar", "Boundary lines", "Figure"
    std::string text;     // what is wrong and what to change
    std::string rule;     // which rule found it: one of the kRule… names below
    friend bool operator==(const Finding&, const Finding&) = default;
};
inline constexpr std::string_view kRuleJournal = "journal";
inline constexpr std::string_view kRuleMissingPicture = "missing-picture";
inline constexpr std::string_view kRuleTextSize = "text-size";
inline constexpr std::string_view kRuleLineWidth = "line-width";
inline constexpr std::string_view kRuleResolution = "resolution";
inline constexpr std::string_view kRuleHeight = "height";
inline constexpr std::string_view kRuleFileSize = "file-size";
inline constexpr std::string_view kRuleScaleBar = "scale-bar";
inline constexpr std::string_view kRuleMergeColours = "merge-colours";
inline constexpr std::string_view kRuleFormat = "format";
// "Panel B: prints at 150 DPI, …": one line of the check's output.
std::string finding_line(const Finding& f);

struct CheckInput {
    const Figure& figure;
    const FigurePlan& plan;  // the figure's plan as it is exported
    const std::vector<JournalPreset>& presets;
    // The exported file's size, when it has been written.
    std::optional<std::uint64_t> file_bytes = std::nullopt;
};

// Every finding, in the order of the rules and, within a rule, of the panels. Empty when the
// figure is fine.
std::vector<Finding> check_figure(const CheckInput& input);

// "Checked against Nature — 2 columns, 183 mm" or "Checked against the general rules (text at
// least 5 pt, lines at least 0.25 pt, photographs at least 300 DPI)".
std::string check_basis_text(const Figure& f, const std::vector<JournalPreset>& presets);

}  // namespace velkaro
