#include "velkaro/app/panels/panel_preview.h"

#include "velkaro/app/common/qt_image.h"
#include "velkaro/image/resample.h"

namespace velkaro {

std::optional<QPixmap> PanelPreview::make(const PanelContent& c, std::pair<int, int> cell,
                                          std::pair<int, int> canvas, const RectI& place) {
    const auto [cw, ch] = canvas;
    const int sw = place.w;
    const int sh = place.h;
    const bool same = made_ && made_->image.lock() == c.image && made_->crop == c.crop && made_->cell == cell &&
                      made_->sw == sw && made_->sh == sh && made_->cw == cw && made_->ch == ch &&
                      made_->nearest == c.nearest;
    if (same) return std::nullopt;
    // Straight from the region, which is read in place; a slide's picture is its crop alone.
    const CropRect r = c.large_size || !c.crop ? CropRect{0, 0, c.image->width(), c.image->height()} : *c.crop;
    // A panel enlarged without smoothing shows its blocks, as the figure does.
    const RgbImage out = c.nearest ? resample_nearest_region(*c.image, r.x, r.y, r.width, r.height, sw, sh)
                                   : resample_lanczos_region(*c.image, r.x, r.y, r.width, r.height, sw, sh);
    ++resample_count_;
    QPixmap pix = pixmap_of(out);
    made_ = Made{c.image, c.crop, cell, sw, sh, cw, ch, c.nearest};
    return pix;
}

std::optional<std::pair<int, int>> PanelPreview::size() const {
    if (!made_) return std::nullopt;
    return std::make_pair(made_->sw, made_->sh);
}

}  // namespace velkaro
