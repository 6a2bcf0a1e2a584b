#include "velkaro/files/recent_figures.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "velkaro/files/settings_document.h"
#include "velkaro/files/settings_files.h"
#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

bool storable(const std::string& path) {
    return !path.empty() && std::filesystem::path(path).is_absolute() && is_valid_utf8(path) &&
           path.find('\0') == std::string::npos;
}

}  // namespace

RecentFigures with_recent(RecentFigures list, const std::string& path) {
    if (!storable(path)) return list;
    std::erase(list.paths, path);
    list.paths.insert(list.paths.begin(), path);
    if (list.paths.size() > kRecentFiguresLimit) list.paths.resize(kRecentFiguresLimit);
    return list;
}

RecentFigures without_recent(RecentFigures list, const std::string& path) {
    std::erase(list.paths, path);
    return list;
}

RecentPruned without_missing(const RecentFigures& list,
                             const std::function<bool(const std::string&)>& exists) {
    RecentPruned out;
    for (const std::string& p : list.paths) {
        (exists(p) ? out.kept.paths : out.missing).push_back(p);
    }
    return out;
}

RecentFigures read_recent_figures(const Value& object) {
    RecentFigures list;
    if (!object.is_object()) return list;
    const auto it = object.find(std::string(kRecentFiguresKey));
    if (it == object.end() || !it->is_array()) return list;
    for (const Value& item : *it) {
        if (list.paths.size() == kRecentFiguresLimit) break;
        if (!item.is_string()) continue;
        const std::string& path = item.get_ref<const std::string&>();
        if (!storable(path)) continue;
        if (std::find(list.paths.begin(), list.paths.end(), path) != list.paths.end()) continue;
        list.paths.push_back(path);
    }
    return list;
}

std::string recent_figures_text(const RecentFigures& list) {
    const std::string nl(kLineEnd);
    std::string out = "{" + nl + "  " + json_ascii_string(kRecentFiguresKey) + ": [";
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        out += (i == 0 ? "" : ",") + nl + "    " + json_ascii_string(list.paths[i]);
    }
    out += list.paths.empty() ? "]" : nl + "  ]";
    out += nl + "}";
    return out;
}

RecentFigures load_recent_figures_file(const std::string& path) {
    const auto object = load_settings_file(path);
    return object ? read_recent_figures(*object) : RecentFigures{};
}

void save_recent_figures_file(const std::string& path, const RecentFigures& list) {
    write_text_file(path, recent_figures_text(list));
}

}  // namespace velkaro
