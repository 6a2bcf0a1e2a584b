// The GUI's entry point: all of the program lives in the application library.
#include "velkaro/app/window/app_main.h"

int main(int argc, char** argv) { return velkaro::run_gui(argc, argv); }
