#include "macos_file_drop/view_search.h"

#include <gtest/gtest.h>

namespace velkaro::macos_file_drop {
namespace {

using Index = std::optional<std::size_t>;

WindowInfo win(std::optional<std::string> title, bool visible = true, bool readable = true) {
    return {visible, readable, std::move(title)};
}

TEST(FindWindowForToplevel, FollowsTitleThenNameThenMainThenKey) {
    const struct {
        const char* what;
        std::string toplevel;
        std::vector<WindowInfo> windows;
        Index main, key, expected;
    } cases[] = {
        {"exact title, trimmed", " Velkaro ", {win("Other"), win("Velkaro  ")}, {}, {}, 1},
        {"first exact match wins", "Figure", {win("Figure"), win("Figure")}, {}, {}, 0},
        {"exact beats a Velkaro title", "Figure", {win("Velkaro 2"), win("Figure")}, {}, {}, 1},
        {"invisible skipped", "Figure", {win("Figure", false), win("Other")}, 1, {}, 1},
        {"unreadable title skipped", "Figure", {win("Figure", true, false)}, {}, 0, 0},
        {"last Velkaro title wins", "Main", {win("Velkaro A"), win("x"), win("Velkaro B")}, 1, 1,
         2},
        {"Velkaro is case-sensitive", "Main", {win("velkaro")}, {}, {}, {}},
        {"empty toplevel title matches no empty title", "  ", {win(""), win(std::nullopt)}, {}, 1,
         1},
        {"nil title is empty", "", {win(std::nullopt)}, 0, {}, 0},
        {"main before key", "x", {win("a"), win("b")}, 0, 1, 0},
        {"key when no main", "x", {win("a"), win("b")}, {}, 1, 1},
        {"nothing at all", "x", {}, {}, {}, {}},
        {"invisible Velkaro skipped", "x", {win("Velkaro", false)}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_find_ns_window_for_toplevel(c.toplevel, c.windows, c.main, c.key), c.expected)
            << c.what;
    }
}

ViewInfo view(std::optional<std::string> name, std::vector<ViewInfo> children = {},
              bool readable = true) {
    ViewInfo v;
    v.class_name = std::move(name);
    v.children = std::move(children);
    v.children_readable = readable;
    return v;
}

// The class name of the view the search returns.
std::string host_name(const ViewInfo& content) {
    const ViewInfo* host = _tk_host_nsview(&content);
    return host == &content ? "(content)" : host->class_name.value_or("(unnamed)");
}

TEST(TkHostView, BreadthFirstPrefersTkContent) {
    EXPECT_EQ(_tk_host_nsview(nullptr), nullptr);
    const struct {
        const char* what;
        ViewInfo content;
        std::string expected;
    } cases[] = {
        {"no subviews", view("TKContentView"), "(content)"},
        {"content view itself is not tested", view("TKContentView", {view("NSView")}),
         "(content)"},
        {"TK and CONTENT at once, any case",
         view("NSView", {view("TkWindow", {view("tkcontentview")}), view("Other")}),
         "tkcontentview"},
        {"first TK found wins without CONTENT",
         view("NSView", {view("NSBox", {view("TKChildA")}), view("TKChildB")}), "TKChildB"},
        {"a deeper TK CONTENT beats a shallow TK",
         view("NSView", {view("TKView"), view("NSBox", {view("TKContent")})}), "TKContent"},
        {"breadth first, not depth first",
         view("NSView", {view("A", {view("TKContentDeep")}), view("TKContentShallow")}),
         "TKContentShallow"},
        {"unreadable class name counts as empty",
         view("NSView", {view(std::nullopt, {view("TKX")})}), "TKX"},
        {"unreadable children skip the branch",
         view("NSView", {view("NSBox", {view("TKContent")}, false), view("TKOther")}),
         "TKOther"},
        {"unreadable branch, but the view itself is tested",
         view("NSView", {view("TKContent", {}, false)}), "TKContent"},
        {"no TK anywhere", view("NSView", {view("QWidget", {view("QGraphicsView")})}),
         "(content)"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_name(c.content), c.expected) << c.what;
}

TEST(RectInHostView, FlippedAndUnflipped) {
    EXPECT_EQ(_rect_in_host_view(HostView{650, false}, 30, 120, 204, 204),
              (OverlayRect{30, 326, 204, 204}));
    EXPECT_EQ(_rect_in_host_view(HostView{650, true}, 30, 120, 204, 204),
              (OverlayRect{30, 120, 204, 204}));
    EXPECT_EQ(_rect_in_host_view(std::nullopt, 30, 120, 204, 204), (OverlayRect{0, 0, 1, 1}));
    // A canvas not laid out yet still gets a 1 x 1 frame.
    EXPECT_EQ(_rect_in_host_view(HostView{650, false}, 5, 7, 0, -3), (OverlayRect{5, 642, 1, 1}));
    EXPECT_EQ(_rect_in_host_view(HostView{650, true}, -10, -20, 50, 60),
              (OverlayRect{-10, -20, 50, 60}));
}

}  // namespace
}  // namespace velkaro::macos_file_drop
