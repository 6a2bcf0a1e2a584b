// The window's command line: `velkaro [--help | --version] [--] [FILE...]`. Plain rules without
// the toolkit, so they are tested as functions. Arguments are outside input: a file argument is
// only ever a path to open, never an option once "--" has been given, and nothing is handed to
// a shell.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkaro {

struct CommandLine {
    enum class Action { run, help, version, usage_error };
    Action action = Action::run;
    // The files to open, in the order given (run only).
    std::vector<std::string> files;
    // What is wrong (usage_error only), e.g. "unknown option '--fast'".
    std::string error;
};

// Reads the arguments after the program's name. Before "--", "-h"/"--help" and "--version"
// ask for their text (the first one given counts) and any other argument that starts with "-"
// (but "-" alone) is a usage error; after "--" every argument is a file. With
// skip_toolkit_options, the toolkit's own options (toolkit_option_values) and their values
// are passed over instead: that tells a usage error before the toolkit starts, which needs a
// display.
CommandLine parse_command_line(const std::vector<std::string>& args, bool skip_toolkit_options = false);

// How many values follow a command-line option of the toolkit's own (such as "-platform NAME",
// "-reverse", "-style=NAME", also with two dashes); none when `arg` is not one of them.
std::optional<int> toolkit_option_values(std::string_view arg);

// How many of the leading arguments the toolkit may read for its own options (-platform,
// -style, …): those before the first "--". The rest are files, kept from it.
std::size_t toolkit_argument_count(const std::vector<std::string>& args);

// The texts of --help and --version, and the usage line of an error.
std::string command_line_help();
std::string command_line_version();
std::string command_line_usage_error(const std::string& error);

// What the files given on the command line become: at most one figure file (by its suffix
// ".velkaro", in any case, or, for another name, by is_figure_content, as the desktop's file
// type knows a renamed figure) or images that fill the panels in order, and the arguments that
// are not opened, each with the reason.
struct OpenRequest {
    std::optional<std::string> figure;
    std::vector<std::string> images;
    std::vector<std::pair<std::string, std::string>> refused;
};
OpenRequest plan_open_request(
    const std::vector<std::string>& files,
    const std::function<bool(const std::string&)>& is_figure_content = {});

// The grid that holds `images` panels: the current one when they fit, else the current one
// grown (never shrunk) with the shortest longer side, then the fewest cells, then wider rather
// than taller (2 x 2 and 5 images give 3 x 2, 7 give 3 x 3), within max_side x max_side.
std::pair<int, int> grid_for_images(std::size_t images, int cols, int rows, int max_side = 12);

}  // namespace velkaro
