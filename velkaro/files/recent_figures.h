// The figure files opened or saved last, most recent first, for File → Open Recent. Kept in
// "recent_figures.json" in the settings directory beside the other settings:
//
//   {
//     "recent_figures": [
//       "/home/me/paper/figure 2.velkaro",
//       "/home/me/paper/figure 1.velkaro"
//     ]
//   }
//
// Several windows may run at once, so each change reads the file anew, changes it and writes it
// back: a figure that another window added is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/base/value.h"

namespace velkaro {

inline constexpr std::size_t kRecentFiguresLimit = 10;
inline constexpr std::string_view kRecentFiguresKey = "recent_figures";

struct RecentFigures {
    // Absolute paths, most recent first, no repeats, at most kRecentFiguresLimit.
    std::vector<std::string> paths;
    friend bool operator==(const RecentFigures&, const RecentFigures&) = default;
};

// The list with path in front: moved there when it is in the list already, the oldest entry
// beyond the limit dropped. A path that is empty, not absolute or not UTF-8 (a file name
// the JSON file could not hold exactly) leaves the list unchanged.
RecentFigures with_recent(RecentFigures list, const std::string& path);

// The list without path.
RecentFigures without_recent(RecentFigures list, const std::string& path);

// What pruning found: the entries kept, and those dropped because no file is at their path.
struct RecentPruned {
    RecentFigures kept;
    std::vector<std::string> missing;
};
RecentPruned without_missing(const RecentFigures& list,
                             const std::function<bool(const std::string&)>& exists);

// The list a settings object holds: the strings of its "recent_figures" array that with_recent
// accepts, in order, repeats and entries beyond the limit dropped. Anything else gives an
// empty list; never throws.
RecentFigures read_recent_figures(const Value& object);

// The exact text written: the object above, two-blank indents, plain ASCII (as the layout
// files), the platform's line ends, no line end after the closing brace.
std::string recent_figures_text(const RecentFigures& list);

// Reads the file; a missing or unusable file is an empty list. Never throws.
RecentFigures load_recent_figures_file(const std::string& path);

// Writes the file atomically, creating missing folders. Throws WriteError on failure.
void save_recent_figures_file(const std::string& path, const RecentFigures& list);

}  // namespace velkaro
