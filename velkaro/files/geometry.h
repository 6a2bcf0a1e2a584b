// Window geometry strings and the one-line geometry file.
//
// A geometry string is the X11 form "WxH", optionally followed by a position "{+-}X{+-}Y":
// "900x650", "1200x800+40+60", "1200x800-0+25". A "+" offset counts from the screen's left (top)
// edge to the window's left (top) edge, a "-" offset from the screen's right (bottom) edge to the
// window's right (bottom) edge; the number after the sign may itself be negative ("+-5") when the
// window lies partly off the screen.
//
// Two levels of checking are used on purpose:
//  - *valid* (is_valid_geometry): the trimmed text begins with digits, "x" or "X", digits;
//    anything may follow. This decides whether a stored geometry counts as present.
//  - parse_geometry: the exact form and nothing else. The window applies only what this accepts;
//    a valid string that does not parse (e.g. "1200x800junk") is a rejected geometry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velkaro/files/settings_files.h"
#include "velkaro/base/value.h"

namespace velkaro {

// True when geom is a text that, trimmed, begins with ASCII digits, x or X, ASCII digits.
bool is_valid_geometry(const Value& geom);

// The position part of a geometry string: everything after the size prefix of the trimmed text
// ("+40+60" of "1200x800+40+60"); empty for a non-text, an invalid text or a size alone.
std::string _geometry_position_tail(const Value& geom);

struct GeometryPosition {
    bool x_from_right = false;  // "-" before X: X counts from the screen's right edge
    int x = 0;
    bool y_from_right = false;  // "-" before Y: Y counts from the screen's bottom edge
    int y = 0;
    friend bool operator==(const GeometryPosition&, const GeometryPosition&) = default;
};

struct Geometry {
    int width = 0;
    int height = 0;
    std::optional<GeometryPosition> position;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// Parses "WxH" or "WxH{+-}X{+-}Y" (x in either case; each offset may carry one "-" of its own
// after its sign), with white space allowed only around the whole text. Anything else, and
// numbers beyond the int range, give nothing.
std::optional<Geometry> parse_geometry(std::string_view text);

// The geometry string of g: "WxH" plus, with a position, each offset as its sign and number.
// parse_geometry(format_geometry(g)) == g.
std::string format_geometry(const Geometry& g);

// The usable part of the screen, in the window system's coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The geometry shrunk and moved so that the window, with `frame_w` x `frame_h` of decoration
// around its client area, lies wholly on the area (a persisted geometry from a larger screen,
// or from a screen that is gone). A geometry that fits is returned unchanged, and one without a
// position keeps having none. Offsets keep the edge they count from.
Geometry geometry_within(const Geometry& g, const ScreenArea& area, int frame_w = 0, int frame_h = 0);

// A new size with the position tail of the current geometry string (which may be any value):
// "644x854+40+60" for 644, 854 and "900x650+40+60"; "644x854" when current has no position.
std::string geometry_with_size(int width, int height, const Value& current);

// The saved geometry when a settings document is applied: the geometry file's string when it gave
// one, else the document's "window_geometry" when that is a valid geometry string; trimmed.
// Nothing means no saved geometry: the grid rebuild then resizes the window.
std::optional<std::string> saved_geometry(const std::optional<std::string>& from_file,
                                          const Value& from_document);

// The geometry stored in the file at path: the first non-blank line of the file, trimmed, when it
// is valid (returned whole, including whatever follows the size). Nothing when the path is not a
// regular file, cannot be read, is larger than 1 MiB, is not UTF-8, is blank or is invalid.
std::optional<std::string> _read_window_geometry_file(const std::string& path);

// Writes the trimmed geometry and one line end to path, creating the directory with its parents
// and replacing the previous content atomically (through a symbolic link, the linked file).
// Every failure is silently ignored.
void _write_window_geometry_file(const std::string& path, std::string_view geom);

}  // namespace velkaro
