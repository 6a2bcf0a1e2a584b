#include "macos_file_drop/view_search.h"

#include <algorithm>
#include <deque>

namespace velkaro::macos_file_drop {
namespace {

std::string trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(blanks);
    return std::string(s.substr(first, last - first + 1));
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::optional<std::size_t> _find_ns_window_for_toplevel(std::string_view toplevel_title,
                                                        const std::vector<WindowInfo>& windows,
                                                        std::optional<std::size_t> main_window,
                                                        std::optional<std::size_t> key_window) {
    const std::string t = trimmed(toplevel_title);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowInfo& win = windows[i];
        if (!win.visible || !win.title_readable) continue;
        const std::string w = win.title ? trimmed(*win.title) : std::string();
        if (!t.empty() && w == t) return i;
        if (!w.empty() && w.find("Velkaro") != std::string::npos) best = i;
    }
    if (best) return best;
    if (main_window) return main_window;
    return key_window;
}

const ViewInfo* _tk_host_nsview(const ViewInfo* content_view) {
    if (!content_view) return nullptr;
    std::deque<const ViewInfo*> pending;
    if (content_view->children_readable) {
        for (const ViewInfo& child : content_view->children) pending.push_back(&child);
    }
    const ViewInfo* first_tk = nullptr;
    while (!pending.empty()) {
        const ViewInfo* view = pending.front();
        pending.pop_front();
        const std::string name = upper(view->class_name.value_or(std::string()));
        if (name.find("TK") != std::string::npos) {
            if (name.find("CONTENT") != std::string::npos) return view;
            if (!first_tk) first_tk = view;
        }
        if (view->children_readable) {
            for (const ViewInfo& child : view->children) pending.push_back(&child);
        }
    }
    return first_tk ? first_tk : content_view;
}

OverlayRect _rect_in_host_view(const std::optional<HostView>& host, double dx, double dy,
                               double w, double h) {
    if (!host) return {0, 0, 1, 1};
    w = std::max(1.0, w);
    h = std::max(1.0, h);
    if (host->flipped) return {dx, dy, w, h};
    return {dx, host->height - dy - h, w, h};
}

}  // namespace velkaro::macos_file_drop
