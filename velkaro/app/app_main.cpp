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

    // The image library first: without it there is nothing to show.
    try {
        codec_init(argc > 0 ? argv[0] : "velkaro");
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        dialogs->error(nullptr, QStringLiteral("Velkaro"), QString::fromStdString(e.what()));
        return 1;
    }
    const AppConfig config = config_for_home(QDir::homePath(), heif_available());

    auto* window = new VelkaroApp(config, dialogs);
    // Closing runs _on_close and then destroys the window, which ends the loop.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}

}  // namespace velkaro
