// Paths (straight and cubic segments) filled and stroked into an image, anti-aliased, with
// FreeType's outline rasteriser and stroker: the shapes the raster figure draws where the vector
// files draw the same path. Coordinates are pixels at full precision, x to the right, y
// downwards; a pixel is covered as much as the path covers its square.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

struct PointD {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointD&, const PointD&) = default;
};

struct PathCommand {
    enum class Kind : std::uint8_t { move, line, cubic, close };
    Kind kind = Kind::move;
    // move and line: p[0]; cubic: the two control points, then the end point.
    PointD p[3];
    friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

// Contours, each begun by move_to and closed by close() or left open (an open contour is only
// stroked; filling closes it).
class Path {
public:
    Path& move_to(double x, double y);
    Path& line_to(double x, double y);
    Path& cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
    Path& close();
    // A rectangle and an ellipse as closed contours (the ellipse of four cubic arcs).
    Path& rect(double x, double y, double w, double h);
    Path& ellipse(double cx, double cy, double rx, double ry);

    const std::vector<PathCommand>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    // The smallest rectangle holding every point, control points included: x0, y0, x1, y1.
    struct Bounds {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    Bounds bounds() const;
    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<PathCommand> commands_;
};

enum class LineJoin : std::uint8_t { miter, round, bevel };
enum class LineCap : std::uint8_t { butt, round, square };

struct StrokeStyle {
    double width = 1;
    LineJoin join = LineJoin::round;
    LineCap cap = LineCap::round;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

// Whole pixels of the path's coordinates that drawing may touch: [x0, x1) x [y0, y1).
struct PathClip {
    long long x0 = 0;
    long long y0 = 0;
    long long x1 = 0;
    long long y1 = 0;
    friend bool operator==(const PathClip&, const PathClip&) = default;
};

// Fills the path (non-zero winding) over img, whose row 0 is row y0 of the path's coordinates;
// clipped to the image, and to `clip` when given.
void fill_path(RgbImage& img, long long y0, const Path& path, Rgb color,
               const std::optional<PathClip>& clip = std::nullopt);
// Strokes every contour of the path, `style.width` pixels wide, over img (row 0 is row y0).
// Where contours' strokes overlap, the pixel is covered once.
void stroke_path(RgbImage& img, long long y0, const Path& path, const StrokeStyle& style, Rgb color,
                 const std::optional<PathClip>& clip = std::nullopt);

}  // namespace velkaro
