// Where the drop overlay goes: the window of a canvas and the view the toolkit draws in, as pure
// functions over a small description of windows and views, so the rules run without a window
// system. The toolkit side builds the descriptions and maps the answer back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::macos_file_drop {

struct WindowInfo {
    bool visible = true;
    bool title_readable = true;       // false: reading the title failed; the window is skipped
    std::optional<std::string> title;  // none: the window has no title
};

// The window of the top-level titled `toplevel_title`, as an index into `windows` (in the
// window system's order): the first visible window whose trimmed title equals the trimmed
// title (when that is not empty); else the last visible window whose title contains "Velkaro";
// else the main window, else the key window (either may be none).
std::optional<std::size_t> _find_ns_window_for_toplevel(std::string_view toplevel_title,
                                                        const std::vector<WindowInfo>& windows,
                                                        std::optional<std::size_t> main_window,
                                                        std::optional<std::size_t> key_window);

struct ViewInfo {
    std::optional<std::string> class_name;  // none: the name could not be read
    bool children_readable = true;          // false: the branch below is skipped
    std::vector<ViewInfo> children;
    const void* handle = nullptr;           // the real view this describes
};

// The toolkit's drawing view below the content view: breadth-first over the subviews (the
// content view itself is not tested), the first class name containing "TK" and "CONTENT" (any
// case) at once, else the first containing "TK", else the content view. None without one.
const ViewInfo* _tk_host_nsview(const ViewInfo* content_view);

struct HostView {
    double height = 0;
    bool flipped = false;  // y grows downward
};

struct OverlayRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// The canvas's frame in its host: (dx, dy) is the canvas's offset from the host's top-left
// corner, (w, h) its full size, each at least 1. A host whose y grows upward counts from its
// bottom edge. No host gives (0, 0, 1, 1).
OverlayRect _rect_in_host_view(const std::optional<HostView>& host, double dx, double dy,
                               double w, double h);

}  // namespace velkaro::macos_file_drop
