// Files handed to the window from outside: `velkaro FIGURE.velkaro` or `velkaro IMAGE…` from a
// terminal, or a file manager's "Open with".
#pragma once

#include <string>
#include <vector>

namespace velkaro {

class VelkaroApp;

// Opens the files of the command line into a window that has just started (its panels are
// empty): the figure file, or the images into the panels in the order given, the grid grown to
// hold them, as one step that Undo takes back. Every file that is not opened is named, with
// the reason, in one error box (and on standard error).
void open_command_line_files(VelkaroApp& app, const std::vector<std::string>& files);

}  // namespace velkaro
