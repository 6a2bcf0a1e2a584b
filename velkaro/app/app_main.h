#pragma once

namespace velkaro {

// Starts the GUI and runs its event loop until the main window is gone.
int run_gui(int argc, char** argv);

}  // namespace velkaro
