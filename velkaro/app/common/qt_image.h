// Toolkit images of the core's pictures. Always copies: a QImage made over an RgbImage's
// pixels shares them, and a pixmap made from it can go on sharing them (where the screen needs
// no conversion) after the RgbImage is gone.
#pragma once

#include <cstring>

#include <QImage>
#include <QPixmap>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

inline QImage qimage_of(const RgbImage& img) {
    QImage out(img.width(), img.height(), QImage::Format_RGB888);
    if (out.isNull()) return out;
    for (int y = 0; y < img.height(); ++y) std::memcpy(out.scanLine(y), img.row(y), img.stride());
    return out;
}

inline QPixmap pixmap_of(const RgbImage& img) { return QPixmap::fromImage(qimage_of(img)); }

// The core's picture of a toolkit image, converted to 8-bit RGB first when it is not.
inline RgbImage rgb_image_of(const QImage& image) {
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    RgbImage out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.row(y), rgb.constScanLine(y), out.stride());
    return out;
}

}  // namespace velkaro
