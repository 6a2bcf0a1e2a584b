// The figure's font families on the window's canvases: each face's own file, the one the export
// draws with, made known to the toolkit once, so that the canvases show the figure's letters and
// texts in the figure's family.
#pragma once

#include <map>
#include <utility>

#include <QFont>
#include <QString>

#include "velkaro/image/text.h"

namespace velkaro {

class CanvasFonts {
public:
    // The toolkit's family of a face; the face's own name when none of its files loads.
    QString family(const FontFace& face);
    // That family in the face's weight at a pixel size (at least 1).
    QFont font(const FontFace& face, double pixel_size);

private:
    std::map<std::pair<int, bool>, QString> families_;
};

}  // namespace velkaro
