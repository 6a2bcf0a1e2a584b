// The Qt side of file drops: reading a drag's data. The rules themselves, in drop_paths.cpp,
// need no toolkit.
#include "velkaro/app/panels/drop_paths.h"

#include <QMimeData>
#include <QUrl>

namespace velkaro {

bool drag_carries_local_files(const QMimeData& mime) {
    return std::holds_alternative<std::vector<std::string>>(drop_data_from_mime(mime));
}

DropData drop_data_from_mime(const QMimeData& mime) {
    if (mime.hasUrls()) {
        std::vector<std::string> paths;
        for (const QUrl& url : mime.urls()) {
            if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        }
        if (!paths.empty()) return paths;
    }
    // Only real text: Qt would otherwise offer the URLs of a remote drag as text.
    return mime.hasFormat(QStringLiteral("text/plain")) ? mime.text().toStdString()
                                                        : std::string();
}

}  // namespace velkaro
