// Files dropped on a panel: cleaning the dropped path, the suffix test and the "[DROP]" trace
// lines. Toolkit-free apart from the one adapter at the end, so the rules are tested as plain
// functions and both drop channels (the toolkit's drag-and-drop and the macOS queue) share them.
//
// How a panel uses it:
//   drop through the toolkit:  if (auto p = apply_toolkit_drop(drop_data_from_mime(*mime),
//                                                              panel_index, std::cout)) load(*p);
//   drop from the macOS queue: if (auto p = apply_mac_paths(paths, panel_alive, panel_index,
//                                                           std::cout)) load(*p);
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QMimeData;

namespace velkaro {

// Compared with the lower-cased suffix. HEIC and HEIF pass even without a HEIF decoder; the
// load then reports the failure.
inline constexpr std::array<std::string_view, 9> DROP_SUFFIXES = {
    ".tif", ".tiff", ".jpg", ".jpeg", ".png", ".bmp", ".gif", ".heic", ".heif"};

// What a drop delivers: the text form of the dropped files, or a list of paths.
using DropData = std::variant<std::string, std::vector<std::string>>;

// White space removed at both ends, then every "{" and "}" at either end. Blanks that the brace
// removal uncovers stay.
std::string clean_dropped_path(std::string_view raw);

// The suffix of the path's last name component, from its last dot on, when that dot is neither
// the first nor the last character of the name; else empty. Case is kept. The same rule as the
// export's path_suffix.
std::string drop_path_suffix(std::string_view path);

// ASCII lower case; the accepted suffixes are plain ASCII.
std::string ascii_lower(std::string_view s);

bool is_accepted_drop_suffix(std::string_view suffix);

// The names of the text form "{a b.png} c.png": separated by blanks, a name in braces may hold
// blanks. An unclosed brace runs to the end of the text.
std::vector<std::string> split_drop_text(std::string_view text);

// The path that a drop loads: the first item of a list (empty for an empty list), or the first
// name of the text form, cleaned.
std::string first_dropped_path(const DropData& data);

// Text in single quotes, safe for a terminal: \' \\ \n \r \t, \xNN for other control
// characters and for bytes that are not UTF-8; other characters stay as they are.
std::string quote_for_trace(std::string_view s);

// ['a', 'b'] with every item quoted as above.
std::string quote_list_for_trace(const std::vector<std::string>& items);

// Line 1: "[DROP] raw event.data type='str' value='…'" ('list' and a bracketed list for a list).
void print_raw_drop_line(const DropData& data, std::ostream& out);

// Line 2: "[DROP] macOS native paths=['…', '…']"; nothing for an empty list.
void print_mac_paths_line(const std::vector<std::string>& paths, std::ostream& out);

// The cleaned path to load, or none when the drop is empty or its suffix is not accepted.
using DropDecision = std::optional<std::string>;

// Cleans the path and writes line 3, then line 4 (accepted, with the panel index) or line 5
// (rejected). An empty path writes line 3 only.
DropDecision apply_dropped_path(std::string_view raw, int panel_index, std::ostream& out);

// A drop through the toolkit: line 1, then the first path through apply_dropped_path.
DropDecision apply_toolkit_drop(const DropData& data, int panel_index, std::ostream& out);

// A drop delivered from the macOS queue: nothing for an empty list; else line 2, and unless the
// panel is gone, the first path through apply_dropped_path (the others are ignored).
DropDecision apply_mac_paths(const std::vector<std::string>& paths, bool panel_alive,
                             int panel_index, std::ostream& out);

// Qt adapters. Whether a drag carries local files (the canvas accepts only those); the local
// files of a drag as a list, else its text (empty when it has none).
bool drag_carries_local_files(const QMimeData& mime);
DropData drop_data_from_mime(const QMimeData& mime);

}  // namespace velkaro
