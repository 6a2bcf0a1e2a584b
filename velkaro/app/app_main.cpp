#include "velkaro/app/app_main.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QObject>

#include "velkaro/app/dialogs.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/image/codec.h"

namespace velkaro {

int run_gui(int argc, char** argv) {
    // Beyond a file-size limit a write must fail with "File too large" (and remove its
    // temporary file) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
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

    return run_main_window(std::make_unique<VelkaroApp>(config, dialogs));
}

int run_main_window(std::unique_ptr<VelkaroApp> window) {
    // The close request runs _on_close, which saves and then ends the loop; the window is
    // destroyed here, once no event is being handled any more. A deferred delete would run
    // inside whatever event handling happens to flush posted events next, under callers that
    // still use the window. Qt's "last window closed" quit is not relied on either: it counts
    // other top-level windows, and any window shown after the close cancels it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(window.get(), &VelkaroApp::closed, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
    window->show();
    const int code = QCoreApplication::exec();
    window.reset();
    return code;
}

}  // namespace velkaro
