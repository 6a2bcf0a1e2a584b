#include "velkaro/state/figure_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/image/colour_vision.h"

namespace velkaro {
namespace {

struct Context {
    const CheckInput& in;
    CheckRules rules;
    std::vector<Finding>& out;

    const Figure& figure() const { return in.figure; }
    const FigurePlan& plan() const { return in.plan; }
    void add(std::string_view rule, std::string subject, std::string text) const {
        out.push_back({std::move(subject), std::move(text), std::string(rule)});
    }
    // "the 5 pt Nature asks for", "the 5 pt journals ask for" (also for a journal that gives
    // no such limit: the general rule applies).
    std::string asked(const std::string& amount, bool journals = true) const {
        if (journals && rules.journal_name) return "the " + amount + " " + rules.who + " asks for";
        return "the " + amount + " journals ask for";
    }
};

std::string fmt(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}
std::string pt(double v) { return fmt("%.3g", v) + " pt"; }

std::string panel(std::size_t i) { return "Panel " + _panel_label(static_cast<int>(std::min<std::size_t>(i, 1 << 30))); }

// A panel of the plan that shows a picture inside the figure.
bool shown(const FigurePlan& plan, std::size_t i) {
    const PanelPlan& p = plan.panels[i];
    return p.has_image && p.source.width > 0 && p.source.height > 0 && p.cell.x < plan.width && p.cell.y < plan.height;
}

void journal_known(const Context& c) {
    const std::string& j = c.figure().settings.print.journal;
    if (j.empty() || c.rules.journal_name) return;
    c.add(kRuleJournal, "Figure", "it is set for the journal \u201c" + j +
                        "\u201d, which the journal table does not list; it was checked against the general rules. "
                        "Choose the journal again, or add it to journals.json in the settings folder");
}

void missing_pictures(const Context& c) {
    const auto& panels = c.figure().panels;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (!panels[i].missing()) continue;
        c.add(kRuleMissingPicture, panel(i), "its picture " + panels[i].path +
                            " is missing; locate the file (Locate image\u2026 in the panel's menu) or clear the panel");
    }
}

void text_sizes(const Context& c) {
    const FigurePlan& p = c.plan();
    const double min = c.rules.min_text_pt;
    if (p.letters_shown && !p.letters.empty() && p.letter_pt < min) {
        c.add(kRuleTextSize, "Panel letters", pt(p.letter_pt) + ", below " + c.asked(pt(min), c.rules.journal_text) + "; make them " + pt(min) + " or larger");
    }
    if (p.scale_bar && !p.scale_bar->label.empty() && p.label_pt < min) {
        c.add(kRuleTextSize, "Scale bar label", pt(p.label_pt) + ", below " + c.asked(pt(min), c.rules.journal_text) + "; make it " + pt(min) + " or larger");
    }
    if (p.column_header_pt > 0 && p.column_header_pt < min) {
        c.add(kRuleTextSize, "Column headers", pt(p.column_header_pt) + ", below " + c.asked(pt(min), c.rules.journal_text) + "; make them " + pt(min) +
                                   " or larger");
    }
    if (p.row_header_pt > 0 && p.row_header_pt < min) {
        c.add(kRuleTextSize, "Row headers", pt(p.row_header_pt) + ", below " + c.asked(pt(min), c.rules.journal_text) + "; make them " + pt(min) +
                                " or larger");
    }
    std::vector<TextPlan> texts = p.panel_texts;
    // The letters beside inset boxes and the colour bars' tick labels are texts of their panels.
    texts.insert(texts.end(), p.mark_texts.begin(), p.mark_texts.end());
    for (const TextPlan& t : texts) {
        if (t.pt >= min) continue;
        c.add(kRuleTextSize, panel(static_cast<std::size_t>(std::max(0, t.panel))),
              "its text \u201c" + t.text + "\u201d is " + pt(t.pt) + ", below " + c.asked(pt(min), c.rules.journal_text) + "; make it " + pt(min) +
                  " or larger");
    }
}

void line_widths(const Context& c) {
    const FigurePlan& p = c.plan();
    const double min = c.rules.min_line_pt;
    const bool lines = !p.vertical_lines.empty() || !p.horizontal_lines.empty();
    if (lines && p.line_width_pt < min) {
        c.add(kRuleLineWidth, "Boundary lines", pt(p.line_width_pt) + " wide, below " + c.asked(pt(min), c.rules.journal_line) + "; make them " + pt(min) +
                                    " or wider");
    }
    if (p.scale_bar && p.bar_thickness_pt < min) {
        c.add(kRuleLineWidth, "Scale bar", pt(p.bar_thickness_pt) + " thick, below " + c.asked(pt(min), c.rules.journal_line) + "; make it " + pt(min) +
                               " or thicker");
    }
    // The marks on each panel (shapes and inset boxes), by the thinnest of them.
    for (std::size_t i = 0; i < p.panels.size(); ++i) {
        double thinnest = min;
        for (const MarkPlan& m : p.marks)
            if (static_cast<std::size_t>(m.panel) == i) thinnest = std::min(thinnest, m.width_pt);
        if (thinnest >= min) continue;
        c.add(kRuleLineWidth, panel(i), "its marks are as thin as " + pt(thinnest) + ", below " +
                                            c.asked(pt(min), c.rules.journal_line) + "; make them " + pt(min) + " or wider");
    }
}

void picture_resolution(const Context& c) {
    const FigurePlan& p = c.plan();
    for (std::size_t i = 0; i < p.panels.size(); ++i) {
        if (!shown(p, i)) continue;
        const PanelPlan& q = p.panels[i];
        const double factor = std::min(static_cast<double>(q.box.w) / q.source.width,
                                       static_cast<double>(q.box.h) / q.source.height);
        const double dpi = p.dpi / factor;
        // Rounded as it is said: a panel that prints at 299.7 DPI says 300 and is not found.
        if (std::lround(dpi) < c.rules.photo_dpi) {
            char b[256];
            std::snprintf(b, sizeof b, "prints at %.0f DPI (%d \u00d7 %d px of picture over %.0f \u00d7 %.0f mm)",
                          dpi, q.source.width, q.source.height, pixels_to_mm(static_cast<double>(q.box.w), p.dpi),
                          pixels_to_mm(static_cast<double>(q.box.h), p.dpi));
            c.add(kRuleResolution, panel(i), std::string(b) + ", below " + c.asked(std::to_string(c.rules.photo_dpi) + " DPI", c.rules.journal_dpi) +
                                " photographs; use a larger picture or a larger crop, or print the figure smaller");
        }
        if (factor > c.rules.max_enlargement) {
            c.add(kRuleResolution, panel(i), "its picture is enlarged " + fmt("%.1f", factor) + "\u00d7, more than " +
                                fmt("%g", c.rules.max_enlargement) +
                                "\u00d7, which shows its pixels; use a larger picture or print the figure smaller");
        }
    }
}

void figure_size(const Context& c) {
    const FigurePlan& p = c.plan();
    if (c.rules.max_height_mm && p.height_mm > *c.rules.max_height_mm + 1e-9) {
        c.add(kRuleHeight, "Figure", fmt("%.0f", p.height_mm) + " mm high, more than " +
                            c.asked(fmt("%g", *c.rules.max_height_mm) + " mm") +
                            " at most; use fewer rows or a narrower width");
    }
    if (c.rules.max_file_mb && c.in.file_bytes && static_cast<double>(*c.in.file_bytes) > *c.rules.max_file_mb * 1e6) {
        c.add(kRuleFileSize, "Figure", "the file is " + fmt("%.1f", static_cast<double>(*c.in.file_bytes) / 1e6) + " MB, more than " +
                            c.asked(fmt("%g", *c.rules.max_file_mb) + " MB") +
                            " at most; export as TIFF or PNG at the DPI asked for, not more");
    }
}

void scale_bar_calibration(const Context& c) {
    const FigurePlan& p = c.plan();
    for (const ScaleBarPlan* b : scale_bars(p)) {
        const ScaleBarPlan& bar = *b;
        const std::string letter = _panel_label(bar.panel);
        if (bar.error) {
            c.add(kRuleScaleBar, "Scale bar", *bar.error);
        } else if (!bar.calibrated) {
            c.add(kRuleScaleBar, "Scale bar", "panel " + letter + " has no pixel size, so the bar's length is a guess, not \u201c" +
                                   bar.label + "\u201d; give panel " + letter + " its pixel size (Pixel size\u2026, or --pixel-size " +
                                   letter + "=\u2026)");
        }
    }
    // A bar on every panel leaves out those that cannot be measured.
    for (const int i : p.unbarred_panels) {
        const std::string letter = _panel_label(i);
        c.add(kRuleScaleBar, "Scale bar", "panel " + letter + " has no pixel size, so it has no bar; give panel " + letter +
                               " its pixel size (Pixel size\u2026, or --pixel-size " + letter + "=\u2026)");
    }
    for (const FigurePlan::OverlongBar& skipped : p.overlong_bars)
        c.add(kRuleScaleBar, "Scale bar", skipped.message + " Choose a shorter length in the label, or bars on the other panels only");
}

std::string colour_name(const ChannelLut& lut) {
    if (lut.is_named()) return std::string(lut_name(lut.named()));
    const Rgb c = lut.colors()[255];
    char b[16];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
    return b;
}

void merge_colours(const Context& c) {
    const auto& panels = c.figure().panels;
    for (std::size_t i = 0; i < panels.size() && i < c.plan().panels.size(); ++i) {
        const PanelContent& p = panels[i];
        if (!p.has_image() || !p.file_data || p.file_data->rgb) continue;
        // The channels shown and their tables: the panel's own display, or the file's default.
        std::vector<std::pair<int, ChannelLut>> channels;
        if (p.display) {
            for (std::size_t k = 0; k < p.display->channels.size(); ++k)
                if (p.display->channels[k].active) channels.emplace_back(static_cast<int>(k), p.display->channels[k].lut);
        } else {
            const std::vector<ChannelLut> luts = default_luts(*p.file_data, p.merge_colours);
            for (std::size_t k = 0; k < luts.size(); ++k) channels.emplace_back(static_cast<int>(k), luts[k]);
        }
        for (std::size_t a = 0; a < channels.size(); ++a) {
            for (std::size_t b = a + 1; b < channels.size(); ++b) {
                const auto alike = colours_alike(channels[a].second.colors()[255], channels[b].second.colors()[255]);
                if (!alike) continue;
                const std::string who = alike->vision == ColourVision::normal
                                            ? std::string("any reader")
                                            : "readers with " + std::string(colour_vision_name(alike->vision));
                c.add(kRuleMergeColours, panel(i), "channels " + std::to_string(channels[a].first + 1) + " (" + colour_name(channels[a].second) +
                                    ") and " + std::to_string(channels[b].first + 1) + " (" +
                                    colour_name(channels[b].second) + ") look alike to " + who +
                                    " (CIEDE2000 " + fmt("%.1f", alike->delta_e) +
                                    " in hue and chroma); use magenta and green, or Okabe\u2013Ito colours such as "
                                    "orange (#E69F00) and sky blue (#56B4E9)");
            }
        }
    }
}

void file_format(const Context& c) {
    const FigurePlan& p = c.plan();
    const std::string& format = c.figure().settings.export_format;
    const bool text = (p.letters_shown && !p.letters.empty()) || (p.scale_bar && !p.scale_bar->label.empty()) ||
                      !p.headers.empty() || !p.panel_texts.empty();
    const bool lines = !p.vertical_lines.empty() || !p.horizontal_lines.empty() || p.scale_bar.has_value();
    if (format == "JPEG" && text && lines) {
        c.add(kRuleFormat, "Figure", "JPEG blurs the edges of letters and lines; export as TIFF or PNG (or PDF, which keeps them sharp)");
    }
    const auto& accepted = c.rules.formats;
    if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), format) == accepted.end()) {
        std::string list;
        for (std::size_t k = 0; k < accepted.size(); ++k)
            list += (k == 0 ? "" : k + 1 == accepted.size() ? " or " : ", ") + accepted[k];
        c.add(kRuleFormat, "Figure", c.rules.who + " takes " + list + " files, not " + format + "; export as " + accepted.front());
    }
}

// The rules in the order their findings are listed. A new mark adds its rule here.
const std::function<void(const Context&)> kRules[] = {
    journal_known, missing_pictures, text_sizes,           line_widths,   picture_resolution,
    figure_size,   scale_bar_calibration, merge_colours, file_format,
};

}  // namespace

CheckRules check_rules_for(const std::string& journal, const std::vector<JournalPreset>& presets) {
    CheckRules r;
    r.who = "journals";
    const JournalPreset* p = journal.empty() ? nullptr : find_journal(presets, journal);
    if (p == nullptr) return r;
    r.who = p->journal;
    r.journal_name = p->name;
    if (p->min_text_pt) r.min_text_pt = *p->min_text_pt;
    if (p->min_line_pt) r.min_line_pt = *p->min_line_pt;
    if (p->photo_dpi) r.photo_dpi = *p->photo_dpi;
    r.journal_text = p->min_text_pt.has_value();
    r.journal_line = p->min_line_pt.has_value();
    r.journal_dpi = p->photo_dpi.has_value();
    r.max_height_mm = p->max_height_mm;
    r.max_file_mb = p->max_file_mb;
    r.formats = p->formats;
    return r;
}

std::string finding_line(const Finding& f) { return f.subject + ": " + f.text + "."; }

std::vector<Finding> check_figure(const CheckInput& input) {
    std::vector<Finding> out;
    const Context c{input, check_rules_for(input.figure.settings.print.journal, input.presets), out};
    for (const auto& rule : kRules) rule(c);
    return out;
}

std::string check_basis_text(const Figure& f, const std::vector<JournalPreset>& presets) {
    const std::string& j = f.settings.print.journal;
    if (const JournalPreset* p = j.empty() ? nullptr : find_journal(presets, j)) {
        return "Checked against " + journal_choice_text(*p) + " (its source: " + p->source + ")";
    }
    return "Checked against the general rules: text at least " + pt(kMinLetteringPt) + ", lines at least " +
           pt(kMinLinePt) + ", photographs at least " + std::to_string(kGeneralPhotoDpi) + " DPI, enlarged at most " +
           fmt("%g", kMaxEnlargement) + "\u00d7";
}

}  // namespace velkaro
