#include "velkaro/files/figure_document.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "velkaro/figure/annotation.h"
#include "velkaro/image/codec.h"
#include "velkaro/files/display_document.h"
#include "velkaro/image/text.h"
#include "velkaro/files/coerce.h"
#include "velkaro/figure/lettering.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

// Crop values beyond this are no picture this program could have opened.
constexpr long long kMaxCropValue = 1LL << 30;
// More names or texts than this a hand-edited file may hold, but no figure shows.
constexpr std::size_t kMaxChannelNames = 64;
constexpr std::size_t kMaxPanelTexts = 64;
constexpr std::uint64_t kMaxCropPixels = std::uint64_t{1} << 33;

fs::path absolute_normal(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(p), ec);
    if (ec) a = fs::path(p);
    return a.lexically_normal();
}

std::string number_text(double d) { return Value(d).dump(); }

std::string marks_text(const FigurePanel& p);

std::string panel_text(const FigurePanel& p, const std::string& figure_dir) {
    std::string out = "{\"path\": " + json_ascii_string(stored_image_path(p.path, figure_dir));
    out += ", \"crop\": ";
    if (p.crop) {
        const auto& c = *p.crop;
        out += "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " +
               std::to_string(c[2]) + ", " + std::to_string(c[3]) + "]";
    } else {
        out += "null";
    }
    out += ", \"pixel_size_um\": ";
    if (p.pixel_size_um && std::isfinite(*p.pixel_size_um)) {
        out += number_text(*p.pixel_size_um);
    } else {
        out += p.uncalibrated ? "false" : "null";
    }
    if (p.display) out += ", \"display\": " + display_settings_text(*p.display);
    if (!p.channel_names.empty()) {
        out += ", \"channel_names\": [";
        for (std::size_t k = 0; k < p.channel_names.size(); ++k) {
            out += (k > 0 ? ", " : "") + json_ascii_string(p.channel_names[k]);
        }
        out += "]";
    }
    if (p.series > 0) out += ", \"series\": " + std::to_string(p.series + 1);
    if (p.window_from_crop) out += ", \"auto_window\": \"crop\"";
    if (p.merge_colours == MergeColours::magenta_green) out += ", \"merge_colors\": \"magenta-green\"";
    out += marks_text(p);
    out += "}";
    return out;
}

std::string panel_text_text(const FigurePanelText& t) {
    std::string out = "{\"place\": " + json_ascii_string(text_place_name(t.place)) +
                      ", \"text\": " + json_ascii_string(t.text);
    if (t.size) out += ", \"size\": " + json_ascii_string(text_size_text(*t.size));
    if (t.color) out += ", \"color\": " + json_ascii_string(*t.color);
    if (t.outline) out += ", \"outline\": true";
    return out + "}";
}

std::string quoted(std::string_view key) { return "\u201c" + std::string(key) + "\u201d"; }

std::string letter(std::size_t i) { return _panel_label(static_cast<int>(i)); }

std::optional<long long> whole(const Value& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(kMaxCropValue)) return kMaxCropValue + 1;
        return static_cast<long long>(u);
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> read_crop(const Value& v) {
    if (!v.is_array() || v.size() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto n = whole(v[k]);
        if (!n || std::llabs(*n) > kMaxCropValue) return std::nullopt;
        out[k] = static_cast<int>(*n);
    }
    if (out[2] < 1 || out[3] < 1) return std::nullopt;
    // Slide scans are read by region, so a crop may hold more than a picture held whole; still
    // none this program opens holds more than this.
    if (static_cast<std::uint64_t>(out[2]) * static_cast<std::uint64_t>(out[3]) > kMaxCropPixels)
        return std::nullopt;
    return out;
}

std::optional<double> finite_number(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

void read_version(const Value& object, std::vector<std::string>& problems) {
    const auto it = object.find("version");
    if (it == object.end()) {
        problems.push_back(quoted("version") + " is missing; the file was read as version 1.");
        return;
    }
    const auto v = whole(*it);
    if (!v) {
        problems.push_back(quoted("version") +
                           " is not a whole number; the file was read as version 1.");
    } else if (*v > kFigureFormatVersion) {
        problems.push_back("The figure was written by a newer version of Velkaro (format " +
                           std::to_string(*v) +
                           "); only what this version knows was loaded.");
    } else if (*v < 1) {
        problems.push_back(quoted("version") + " " + std::to_string(*v) +
                           " is not a figure format; the file was read as version 1.");
    }
}

constexpr char kHexDigits[] = "0123456789abcdef";

std::string colour_text(Rgb c) {
    std::string s = "#";
    for (const std::uint8_t b : {c.r, c.g, c.b}) {
        s += kHexDigits[b >> 4];
        s += kHexDigits[b & 15];
    }
    return s;
}

// "#rrggbb" exactly.
std::optional<Rgb> colour_of(const Value& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    int c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = 0;
        for (int d = 1; d <= 2; ++d) {
            const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(s[static_cast<std::size_t>(2 * k + d)])));
            const char* at = std::strchr(kHexDigits, ch);
            if (ch == '\0' || at == nullptr) return std::nullopt;
            c[k] = c[k] * 16 + static_cast<int>(at - kHexDigits);
        }
    }
    return Rgb{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2])};
}

std::optional<MarkWidth> width_of(const Value& v) {
    return v.is_string() ? parse_mark_width(v.get_ref<const std::string&>()) : std::nullopt;
}

std::string mark_text(const Mark& m) {
    std::string out = "{\"kind\": \"" + std::string(mark_kind_name(m.kind)) + "\", \"at\": [" + number_text(m.x1) +
                      ", " + number_text(m.y1) + ", " + number_text(m.x2) + ", " + number_text(m.y2) + "]";
    if (m.color) out += ", \"color\": \"" + colour_text(*m.color) + "\"";
    if (m.width) out += ", \"width\": \"" + mark_width_text(*m.width) + "\"";
    if (m.fill) out += ", \"fill\": \"" + colour_text(*m.fill) + "\"";
    return out + "}";
}

std::string marks_text(const FigurePanel& p) {
    std::string out;
    if (!p.marks.empty()) {
        out += ", \"marks\": [";
        for (std::size_t k = 0; k < p.marks.size(); ++k) out += (k > 0 ? ", " : "") + mark_text(p.marks[k]);
        out += "]";
    }
    if (p.inset) {
        const InsetLink& l = *p.inset;
        out += ", \"inset\": {\"of\": " + json_ascii_string(letter(static_cast<std::size_t>(std::max(0, l.source))));
        if (!l.letter_shown) out += ", \"letter\": false";
        if (l.color) out += ", \"color\": \"" + colour_text(*l.color) + "\"";
        if (l.width) out += ", \"width\": \"" + mark_width_text(*l.width) + "\"";
        out += "}";
    }
    if (p.colour_bar) {
        const ColourBarSetting& c = *p.colour_bar;
        out += ", \"colour_bar\": {\"side\": \"" + std::string(colour_bar_side_name(c.side)) + "\"";
        if (c.channel >= 0) out += ", \"channel\": " + std::to_string(c.channel + 1);
        if (c.thickness) out += ", \"thickness\": \"" + mark_width_text(*c.thickness) + "\"";
        if (c.length) out += ", \"length\": \"" + mark_width_text(*c.length) + "\"";
        out += "}";
    }
    if (p.nearest) out += ", \"nearest\": true";
    return out;
}

// A hand-edited file holds at most this many marks on a panel; no figure needs more.
constexpr std::size_t kMaxPanelMarks = 1000;

void read_marks(const Value& v, FigurePanel& p, const std::string& name, std::size_t grid,
                std::vector<std::string>& problems) {
    if (const auto marks = v.find("marks"); marks != v.end() && !marks->is_null()) {
        if (!marks->is_array()) {
            problems.push_back(name + quoted("marks") + " is not a list; the marks were left out.");
        } else {
            for (const Value& m : *marks) {
                if (p.marks.size() >= kMaxPanelMarks) {
                    problems.push_back(name + "only its first " + std::to_string(kMaxPanelMarks) + " marks were read.");
                    break;
                }
                const auto kind = m.is_object() && m.contains("kind") && m["kind"].is_string()
                                      ? mark_kind_of(m["kind"].get_ref<const std::string&>())
                                      : std::nullopt;
                std::optional<double> at[4];
                if (kind && m.contains("at") && m["at"].is_array() && m["at"].size() == 4) {
                    for (std::size_t k = 0; k < 4; ++k) at[k] = finite_number(m["at"][k]);
                }
                if (!kind || !at[0] || !at[1] || !at[2] || !at[3]) {
                    problems.push_back(name + "a mark without a kind and its place [x1, y1, x2, y2] was left out.");
                    continue;
                }
                Mark mark;
                mark.kind = *kind;
                mark.x1 = *at[0], mark.y1 = *at[1], mark.x2 = *at[2], mark.y2 = *at[3];
                if (m.contains("color")) {
                    mark.color = colour_of(m["color"]);
                    if (!mark.color) problems.push_back(name + quoted("color") + " of a mark is not a colour; the mark colour was used.");
                }
                if (m.contains("width")) {
                    mark.width = width_of(m["width"]);
                    if (!mark.width) problems.push_back(name + quoted("width") + " of a mark is not a width; the mark width was used.");
                }
                if (m.contains("fill") && is_box_mark(mark.kind)) {
                    mark.fill = colour_of(m["fill"]);
                    if (!mark.fill) problems.push_back(name + quoted("fill") + " of a mark is not a colour; it was left unfilled.");
                }
                p.marks.push_back(mark);
            }
        }
    }
    if (const auto inset = v.find("inset"); inset != v.end() && !inset->is_null()) {
        std::optional<std::size_t> source;
        if (inset->is_object() && inset->contains("of") && (*inset)["of"].is_string()) {
            for (std::size_t k = 0; k < grid; ++k)
                if (letter(k) == (*inset)["of"].get_ref<const std::string&>()) source = k;
        }
        if (!source) {
            problems.push_back(name + quoted("inset") + " names no panel of the grid; the panel shows its crop as it is.");
        } else {
            InsetLink l;
            l.source = static_cast<int>(*source);
            const auto flag = [&](const char* key, bool fallback) {
                return inset->contains(key) && (*inset)[key].is_boolean() ? (*inset)[key].get<bool>() : fallback;
            };
            l.letter_shown = flag("letter", true);
            if (inset->contains("color")) l.color = colour_of((*inset)["color"]);
            if (inset->contains("width")) l.width = width_of((*inset)["width"]);
            p.inset = l;
        }
    }
    if (const auto bar = v.find("colour_bar"); bar != v.end() && !bar->is_null()) {
        if (!bar->is_object()) {
            problems.push_back(name + quoted("colour_bar") + " is not an object; the bar was left out.");
        } else {
            ColourBarSetting c;
            if (bar->contains("side") && (*bar)["side"].is_string()) {
                c.side = colour_bar_side_of((*bar)["side"].get_ref<const std::string&>()).value_or(ColourBarSide::right);
            }
            if (const auto ch = bar->contains("channel") ? whole((*bar)["channel"]) : std::nullopt; ch && *ch >= 1 && *ch <= 4096) {
                c.channel = static_cast<int>(*ch - 1);
            }
            if (bar->contains("thickness")) c.thickness = width_of((*bar)["thickness"]);
            if (bar->contains("length")) c.length = width_of((*bar)["length"]);
            p.colour_bar = c;
        }
    }
    if (const auto n = v.find("nearest"); n != v.end() && n->is_boolean()) p.nearest = n->get<bool>();
}

std::optional<FigurePanel> read_panel(const Value& v, std::size_t i, std::size_t grid, const std::string& figure_dir,
                                      std::vector<std::string>& problems) {
    if (v.is_null()) return std::nullopt;
    const std::string name = "Panel " + letter(i) + ": ";
    if (!v.is_object()) {
        problems.push_back(name + "not an object; the panel was left empty.");
        return std::nullopt;
    }
    const auto path = v.find("path");
    if (path == v.end() || !path->is_string() || trim(path->get<std::string>()).empty()) {
        problems.push_back(name + quoted("path") + " is not a file name; the panel was left empty.");
        return std::nullopt;
    }
    FigurePanel p;
    p.path = resolve_image_path(path->get<std::string>(), figure_dir);
    if (const auto crop = v.find("crop"); crop != v.end() && !crop->is_null()) {
        p.crop = read_crop(*crop);
        if (!p.crop) {
            problems.push_back(name + quoted("crop") +
                               " is not [x, y, width, height]; the whole image is used.");
        }
    }
    if (const auto px = v.find("pixel_size_um"); px != v.end() && px->is_boolean() && !px->get<bool>()) {
        p.uncalibrated = true;
    } else if (px != v.end() && !px->is_null()) {
        const auto d = finite_number(*px);
        if (d && *d > 0) {
            p.pixel_size_um = d;
        } else {
            problems.push_back(name + quoted("pixel_size_um") +
                               " is not a positive number; it was left out.");
        }
    }
    if (const auto display = v.find("display"); display != v.end() && !display->is_null()) {
        p.display = read_display_settings(*display, name, problems);
    }
    if (const auto names = v.find("channel_names"); names != v.end() && !names->is_null()) {
        if (!names->is_array()) {
            problems.push_back(name + quoted("channel_names") + " is not a list of names; the file's names are used.");
        } else {
            for (const Value& n : *names) {
                if (p.channel_names.size() >= kMaxChannelNames) break;
                p.channel_names.push_back(n.is_string() ? first_chars(trim(n.get<std::string>()), kMaxTextChars)
                                                        : std::string());
            }
        }
    }
    if (const auto series = v.find("series"); series != v.end() && !series->is_null()) {
        const auto n = whole(*series);
        if (n && *n >= 1 && *n <= kMaxCropValue) {
            p.series = static_cast<int>(*n - 1);
        } else {
            problems.push_back(name + quoted("series") + " is not a whole number from 1; the first picture is used.");
        }
    }
    if (const auto rule = v.find("auto_window"); rule != v.end() && !rule->is_null()) {
        if (rule->is_string() && rule->get<std::string>() == "crop") {
            p.window_from_crop = true;
        } else if (!(rule->is_string() && rule->get<std::string>() == "picture")) {
            problems.push_back(name + quoted("auto_window") +
                               " is not \"crop\" or \"picture\"; automatic windows count the whole picture.");
        }
    }
    if (const auto merge = v.find("merge_colors"); merge != v.end() && !merge->is_null()) {
        if (merge->is_string() && merge->get<std::string>() == "magenta-green") {
            p.merge_colours = MergeColours::magenta_green;
        } else if (!(merge->is_string() && merge->get<std::string>() == "red-green")) {
            problems.push_back(name + quoted("merge_colors") +
                               " is not \u201cmagenta-green\u201d or \u201cred-green\u201d; red and green are used.");
        }
    }
    read_marks(v, p, name, grid, problems);
    return p;
}

// A panel's list of texts; entries that do not read are left out, with a sentence each.
std::vector<FigurePanelText> read_panel_texts(const Value& v, const std::string& who,
                                              std::vector<std::string>& problems) {
    std::vector<FigurePanelText> out;
    if (!v.is_array()) {
        problems.push_back(who + "its texts are not a list; they were left out.");
        return out;
    }
    for (const Value& e : v) {
        if (out.size() >= kMaxPanelTexts) {
            problems.push_back(who + "only its first " + std::to_string(kMaxPanelTexts) + " texts were read.");
            break;
        }
        const auto place = e.is_object() ? e.find("place") : e.end();
        const auto text = e.is_object() ? e.find("text") : e.end();
        const auto where = place != e.end() && place->is_string() ? text_place_of(place->get<std::string>()) : std::nullopt;
        if (!where || text == e.end() || !text->is_string()) {
            problems.push_back(who + "a text without a place and its text was left out.");
            continue;
        }
        FigurePanelText t;
        t.place = *where;
        t.text = first_chars(text->get<std::string>(), kMaxTextChars);
        if (const auto size = e.find("size"); size != e.end() && !size->is_null()) {
            t.size = size->is_string() ? parse_text_size(size->get<std::string>())
                     : size->is_number() ? parse_text_size(value_text(*size))
                                         : std::nullopt;
            if (!t.size) problems.push_back(who + quoted("size") + " of a text is not a size; its default was used.");
        }
        if (const auto color = e.find("color"); color != e.end() && !color->is_null()) {
            const std::string c = _color_hex(*color, "");
            if (c.empty()) {
                problems.push_back(who + quoted("color") + " of a text is not a colour; the letters' colour was used.");
            } else {
                t.color = c;
            }
        }
        if (const auto outline = e.find("outline"); outline != e.end()) t.outline = _coerce_bool_setting(*outline, false);
        out.push_back(std::move(t));
    }
    return out;
}

// Groups of panel letters, each of panels that hold an image; what does not fit is left out.
void read_display_links(const Value& v, FigureReadResult& r) {
    const std::string key = quoted("display_links");
    if (!v.is_array()) {
        r.problems.push_back(key + " is not a list of groups of panel letters; no displays are linked.");
        return;
    }
    std::vector<std::vector<int>> groups;
    bool problem = false;
    for (std::size_t g = 0; g < std::min<std::size_t>(v.size(), 4096); ++g) {
        const Value& group = v[g];
        if (!group.is_array()) {
            problem = true;
            continue;
        }
        std::vector<int> panels;
        for (std::size_t k = 0; k < std::min<std::size_t>(group.size(), 4096); ++k) {
            const Value& item = group[k];
            std::optional<std::size_t> index;
            if (item.is_string()) {
                for (std::size_t i = 0; i < r.doc.panels.size(); ++i)
                    if (letter(i) == item.get<std::string>()) index = i;
            }
            if (!index || !r.doc.panels[*index]) {
                problem = true;
                continue;
            }
            if (std::find(panels.begin(), panels.end(), static_cast<int>(*index)) == panels.end()) {
                panels.push_back(static_cast<int>(*index));
            }
        }
        std::sort(panels.begin(), panels.end());
        const bool taken = std::any_of(panels.begin(), panels.end(), [&](int i) {
            return std::any_of(groups.begin(), groups.end(), [i](const std::vector<int>& other) {
                return std::find(other.begin(), other.end(), i) != other.end();
            });
        });
        if (taken || panels.size() < 2) {
            problem = true;
            continue;
        }
        groups.push_back(std::move(panels));
    }
    if (problem) {
        r.problems.push_back(key + " names panels that hold no image, a panel twice or a group of one; those links were left out.");
    }
    std::sort(groups.begin(), groups.end());
    r.doc.display_links = std::move(groups);
}

}  // namespace

std::string stored_image_path(const std::string& image, const std::string& figure_dir) {
    const fs::path img = absolute_normal(image);
    const fs::path dir = absolute_normal(figure_dir.empty() ? "." : figure_dir);
    const fs::path rel = img.lexically_relative(dir);
    const bool under = !rel.empty() && rel.native() != "." && *rel.begin() != "..";
    return (under ? rel : img).generic_string();
}

std::string resolve_image_path(const std::string& stored, const std::string& figure_dir) {
    const fs::path p(stored);
    if (p.is_absolute()) return p.lexically_normal().string();
    return (absolute_normal(figure_dir.empty() ? "." : figure_dir) / p).lexically_normal().string();
}

std::string figure_document_text(const FigureDocument& doc, const std::string& figure_path) {
    const std::string figure_dir = absolute_normal(figure_path).parent_path().string();
    // The layout's own lines, unchanged, between the version and the figure's members.
    std::string layout = settings_document_text(doc.layout);
    const std::string open = "{" + std::string(kLineEnd);
    const std::string close = std::string(kLineEnd) + "}";
    std::string members = layout.substr(open.size(), layout.size() - open.size() - close.size());

    std::string out = open;
    out += "  \"version\": " + std::to_string(kFigureFormatVersion) + "," + std::string(kLineEnd);
    out += members + "," + std::string(kLineEnd);
    out += "  \"panels\": [";
    for (std::size_t i = 0; i < doc.panels.size(); ++i) {
        out += std::string(kLineEnd) + "    ";
        out += doc.panels[i] ? panel_text(*doc.panels[i], figure_dir) : "null";
        if (i + 1 < doc.panels.size()) out += ",";
    }
    if (!doc.panels.empty()) out += std::string(kLineEnd) + "  ";
    out += "]," + std::string(kLineEnd);
    out += "  \"scale_bar_pos_frac\": ";
    if (doc.scale_bar_pos_frac) {
        out += "[" + number_text(doc.scale_bar_pos_frac->first) + ", " +
               number_text(doc.scale_bar_pos_frac->second) + "]";
    } else {
        out += "null";
    }
    if (!doc.display_links.empty()) {
        out += "," + std::string(kLineEnd) + "  \"display_links\": [";
        for (std::size_t g = 0; g < doc.display_links.size(); ++g) {
            if (g > 0) out += ", ";
            out += "[";
            for (std::size_t k = 0; k < doc.display_links[g].size(); ++k) {
                if (k > 0) out += ", ";
                out += "\"" + letter(static_cast<std::size_t>(doc.display_links[g][k])) + "\"";
            }
            out += "]";
        }
        out += "]";
    }
    if (doc.scale_bar_label_exact && *doc.scale_bar_label_exact != doc.layout.scale_bar_label) {
        out += "," + std::string(kLineEnd) + "  \"scale_bar_label_exact\": " +
               json_ascii_string(*doc.scale_bar_label_exact);
    }
    std::string texts;
    for (std::size_t i = 0; i < doc.texts.size(); ++i) {
        if (doc.texts[i].empty()) continue;
        texts += (texts.empty() ? "" : ",") + std::string(kLineEnd) + "    " + json_ascii_string(letter(i)) + ": [";
        for (std::size_t k = 0; k < doc.texts[i].size(); ++k) {
            texts += (k > 0 ? ", " : "") + panel_text_text(doc.texts[i][k]);
        }
        texts += "]";
    }
    if (!texts.empty()) {
        out += "," + std::string(kLineEnd) + "  \"panel_texts\": {" + texts + std::string(kLineEnd) + "  }";
    }
    if (doc.mark_color) out += "," + std::string(kLineEnd) + "  \"mark_color\": \"" + colour_text(*doc.mark_color) + "\"";
    if (doc.mark_width) out += "," + std::string(kLineEnd) + "  \"mark_width\": \"" + mark_width_text(*doc.mark_width) + "\"";
    out += close;
    return out;
}

const std::string& drawn_scale_bar_label(const FigureDocument& doc) {
    return doc.scale_bar_label_exact ? *doc.scale_bar_label_exact : doc.layout.scale_bar_label;
}

FigureReadResult read_figure_document(const Value& object, const std::string& figure_dir) {
    FigureReadResult r;
    if (!object.is_object()) {
        r.problems.push_back("The file does not hold a figure.");
        return r;
    }
    read_version(object, r.problems);
    r.doc.layout = read_layout_settings(object);
    // One panel a cell, but one for all the cells a panel covers.
    const std::size_t grid = grid_panels(r.doc.layout.cols, r.doc.layout.rows, r.doc.layout.cells.spans).size();

    if (const auto panels = object.find("panels"); panels != object.end() && !panels->is_null()) {
        if (!panels->is_array()) {
            r.problems.push_back(quoted("panels") + " is not a list; no images were loaded.");
        } else {
            std::vector<std::string> outside;
            for (std::size_t i = 0; i < panels->size(); ++i) {
                const Value& v = (*panels)[i];
                if (i >= grid) {
                    if (!v.is_null()) outside.push_back(letter(i));
                    continue;
                }
                r.doc.panels.push_back(read_panel(v, i, grid, figure_dir, r.problems));
            }
            if (!outside.empty()) {
                // A hand-edited file may hold thousands; the message names the first few.
                constexpr std::size_t kNamed = 6;
                std::string list;
                for (std::size_t k = 0; k < std::min(outside.size(), kNamed); ++k)
                    list += (list.empty() ? "" : ", ") + outside[k];
                if (outside.size() > kNamed)
                    list += " and " + std::to_string(outside.size() - kNamed) + " more";
                r.problems.push_back("Panel" + std::string(outside.size() > 1 ? "s " : " ") +
                                     list + " lie" + (outside.size() > 1 ? "" : "s") +
                                     " outside the " + std::to_string(r.doc.layout.cols) +
                                     " \u00d7 " + std::to_string(r.doc.layout.rows) +
                                     " grid and " + (outside.size() > 1 ? "were" : "was") +
                                     " left out.");
            }
        }
    }
    while (r.doc.panels.size() < grid) r.doc.panels.emplace_back();

    if (const auto pos = object.find("scale_bar_pos_frac"); pos != object.end() && !pos->is_null()) {
        std::optional<double> fx, fy;
        if (pos->is_array() && pos->size() == 2) {
            fx = finite_number((*pos)[0]);
            fy = finite_number((*pos)[1]);
        }
        if (fx && fy) {
            r.doc.scale_bar_pos_frac = std::make_pair(std::clamp(*fx, 0.0, 1.0),
                                                      std::clamp(*fy, 0.0, 1.0));
        } else {
            r.problems.push_back(quoted("scale_bar_pos_frac") +
                                 " is not [x, y]; the scale bar stays in its corner.");
        }
    }
    if (const auto links = object.find("display_links"); links != object.end() && !links->is_null()) {
        read_display_links(*links, r);
    }
    if (const auto label = object.find("scale_bar_label_exact"); label != object.end() && !label->is_null()) {
        if (label->is_string()) {
            r.doc.scale_bar_label_exact = label->get<std::string>();
        } else {
            r.problems.push_back(quoted("scale_bar_label_exact") + " is not a text; the label " +
                                 quoted("scale_bar_label") + " is used.");
        }
    }
    // A figure shows no more of a label than this; a hand-edited file may hold megabytes.
    const auto bounded = [&r](std::string& text, const char* key) {
        std::string cut = first_chars(text, kMaxTextChars);
        if (cut.size() == text.size()) return;
        text = std::move(cut);
        r.problems.push_back(quoted(key) + " is longer than " + std::to_string(kMaxTextChars) +
                             " characters; only its first " + std::to_string(kMaxTextChars) + " are used.");
    };
    if (const auto texts = object.find("panel_texts"); texts != object.end() && !texts->is_null()) {
        if (!texts->is_object()) {
            r.problems.push_back(quoted("panel_texts") + " is not an object of panels; the texts were left out.");
        } else {
            for (auto it = texts->begin(); it != texts->end(); ++it) {
                std::size_t panel = grid;
                for (std::size_t i = 0; i < grid; ++i) {
                    if (letter(i) == it.key()) {
                        panel = i;
                        break;
                    }
                }
                if (panel >= grid) {
                    r.problems.push_back(quoted("panel_texts") + " names no panel of the grid: " + quoted(std::string_view(it.key())) +
                                         "; its texts were left out.");
                    continue;
                }
                if (r.doc.texts.size() <= panel) r.doc.texts.resize(panel + 1);
                r.doc.texts[panel] = read_panel_texts(it.value(), "Panel " + letter(panel) + ": ", r.problems);
            }
        }
    }
    if (const auto c = object.find("mark_color"); c != object.end() && !c->is_null()) {
        r.doc.mark_color = colour_of(*c);
        if (!r.doc.mark_color) r.problems.push_back(quoted("mark_color") + " is not a colour; yellow was used.");
    }
    if (const auto w = object.find("mark_width"); w != object.end() && !w->is_null()) {
        r.doc.mark_width = width_of(*w);
        if (!r.doc.mark_width) r.problems.push_back(quoted("mark_width") + " is not a width; the default was used.");
    }
    bounded(r.doc.layout.scale_bar_label, "scale_bar_label");
    if (r.doc.scale_bar_label_exact) bounded(*r.doc.scale_bar_label_exact, "scale_bar_label_exact");
    return r;
}

std::optional<FigureReadResult> load_figure_file(const std::string& path, std::string* reason) {
    try {
        const std::optional<Value> object = load_settings_file(path, reason);
        if (!object) return std::nullopt;
        return read_figure_document(*object, absolute_normal(path).parent_path().string());
    } catch (const std::exception& e) {
        if (reason != nullptr) *reason = e.what();
        return std::nullopt;
    }
}

void save_figure_file(const std::string& path, const FigureDocument& doc) {
    write_text_file(path, figure_document_text(doc, path));
}

std::optional<double> pixel_size_in_use(const FigurePanel& panel,
                                        std::optional<double> file_states) {
    if (panel.pixel_size_um) return panel.pixel_size_um;
    if (panel.uncalibrated) return std::nullopt;
    return file_states;
}

std::optional<std::string> same_name_in_folder(const std::string& missing,
                                               const std::string& folder) {
    const fs::path name = fs::path(missing).filename();
    if (name.empty() || folder.empty()) return std::nullopt;
    const fs::path candidate = fs::path(folder) / name;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    return candidate.lexically_normal().string();
}

std::vector<std::string> missing_images(const FigureDocument& doc) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < doc.panels.size(); ++i) {
        if (!doc.panels[i]) continue;
        std::error_code ec;
        if (!fs::is_regular_file(doc.panels[i]->path, ec)) {
            out.push_back(letter(i) + ": " + doc.panels[i]->path);
        }
    }
    return out;
}

}  // namespace velkaro
