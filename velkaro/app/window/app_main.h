#pragma once

#include <memory>

namespace velkaro {

class VelkaroApp;

// Starts the GUI and runs its event loop until the main window is gone. The command line is
// `velkaro [--help | --version] [--] [FILE...]` (command_line.h); the files are opened once the
// window is up (open_from_outside.h).
int run_gui(int argc, char** argv);

// Shows the main window and runs the event loop until the window's close request has been
// handled, then destroys the window and returns the loop's exit code. Other windows, timers or
// idle work that are still pending do not keep the loop alive.
int run_main_window(std::unique_ptr<VelkaroApp> window);

}  // namespace velkaro
