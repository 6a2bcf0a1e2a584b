#include "velkaro/app/window/app_main.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QObject>

#include "velkaro/app/window/command_line.h"
#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/file_commands/open_from_outside.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/window/velkaro_app.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/temporary_files.h"

namespace velkaro {
namespace {

// What --help, --version or a usage error print, and the exit code; none to start the window.
std::optional<int> answer_without_window(const CommandLine& command) {
    switch (command.action) {
        case CommandLine::Action::help:
            std::cout << command_line_help() << std::flush;
            return 0;
        case CommandLine::Action::version:
            std::cout << command_line_version() << std::flush;
            return 0;
        case CommandLine::Action::usage_error:
            std::cerr << command_line_usage_error(command.error) << std::flush;
            return 2;
        case CommandLine::Action::run:
            break;
    }
    return std::nullopt;
}

}  // namespace

int run_gui(int argc, char** argv) {
    // --help and --version need no window, nor a display to put one on.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    // Options of the toolkit's own are passed over here: it reads them once it starts, and
    // what it leaves is read again below.
    CommandLine command = parse_command_line(args, /*skip_toolkit_options=*/true);
    if (const auto code = answer_without_window(command)) return *code;

    // Beyond a file-size limit a write must fail with "File too large" (and remove its
    // temporary file) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // An export or a save cut short by SIGTERM, SIGINT or SIGHUP leaves no temporary file.
    remove_temporaries_on_termination_signals();
    // The toolkit takes its own options out of the arguments before "--"; the files after it
    // are never shown to it.
    const std::size_t toolkit_args = toolkit_argument_count(args);
    const int first = std::min(argc, 1);
    int qt_argc = first + static_cast<int>(toolkit_args);
    std::vector<char*> qt_argv(argv, argv + qt_argc);
    qt_argv.push_back(nullptr);
    QApplication app(qt_argc, qt_argv.data());
    std::vector<std::string> rest(qt_argv.begin() + first, qt_argv.begin() + qt_argc);
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(toolkit_args), args.end());
    command = parse_command_line(rest);
    if (const auto code = answer_without_window(command)) return *code;
    // Lets the desktop match the window to velkaro.desktop (its icon and name in task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("velkaro"));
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

    auto window = std::make_unique<VelkaroApp>(config, dialogs);
    if (!command.files.empty()) {
        // Once the window is up, so that a message about a file has a window to stand on.
        VelkaroApp* w = window.get();
        after_idle(w,
                   [w, files = std::move(command.files)] { open_command_line_files(*w, files); });
    }
    return run_main_window(std::move(window));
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
