#include "velkaro/app/app_main.h"

#include <QApplication>
#include <QMainWindow>

namespace velkaro {

int run_gui(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Velkaro");
    window.setMinimumSize(600, 500);
    window.resize(900, 650);
    window.show();
    return app.exec();
}

}  // namespace velkaro
