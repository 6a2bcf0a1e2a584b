#include "velkaro/app/app_main.h"

#include <exception>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QDir>

#include "velkaro/app/dialogs.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/image/codec.h"

namespace velkaro {

int run_gui(int argc, char** argv) {
    QApplication app(argc, argv);
    auto dialogs = std::make_shared<QtDialogs>();

    // The settings paths, then the image library: without it there is nothing to show.
    AppConfig config = config_for_home(QDir::homePath(), false);
    try {
        codec_init(argc > 0 ? argv[0] : "velkaro");
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        dialogs->error(nullptr, QStringLiteral("Velkaro"), QString::fromStdString(e.what()));
        return 1;
    }
    // HEIC and HEIF are offered only when the library can decode them.
    config.heic_available = heif_available();
    config.image_open_types = _image_open_types(config.heic_available);

    auto* window = new VelkaroApp(config, dialogs);
    // Closing runs _on_close and then destroys the window, which ends the loop.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}

}  // namespace velkaro
