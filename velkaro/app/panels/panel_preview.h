// The state of a panel's picture on its canvas: the preview, made in one pass from the
// figure's region straight to the size the picture takes on the canvas, and made again only
// when the picture, its crop, the reference cell or the canvas changes.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QPixmap>

#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/state/figure.h"

namespace velkaro {

class PanelPreview {
public:
    // The preview of c at `place` for this cell and canvas; none when the one made last is
    // still what the canvas shows. Throws what the resampling throws (out of memory).
    std::optional<QPixmap> make(const PanelContent& c, std::pair<int, int> cell, std::pair<int, int> canvas,
                                const RectI& place);
    // What the canvas shows is no longer the preview made last.
    void forget() { made_.reset(); }
    // The size the last preview was made at, while the canvas shows it.
    std::optional<std::pair<int, int>> size() const;
    int resample_count() const { return resample_count_; }

private:
    // What the preview was made of, so that a redraw with the same inputs redoes nothing.
    struct Made {
        std::weak_ptr<const RgbImage> image;
        std::optional<CropRect> crop;
        std::pair<int, int> cell;
        int sw = 0, sh = 0, cw = 0, ch = 0;
        bool nearest = false;
    };
    std::optional<Made> made_;
    int resample_count_ = 0;
};

}  // namespace velkaro
