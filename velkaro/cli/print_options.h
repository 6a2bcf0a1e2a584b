// The print-size options of velkaro-render: --width (mm, cm or in; "natural" for the natural
// size) and the sizes in points (--letter-size, --label-size, --bar-thickness, --line-width).
// Toolkit-free and without I/O, so that they can be tested alone.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "velkaro/figure/print_size.h"

namespace velkaro {

struct PrintOptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Whether name is one of the print-size options (each takes a value).
bool is_print_option(std::string_view name);

// Sets what the option names in print. Throws PrintOptionError, whose text says what the option
// accepts, for a value that is not a length or size in its range.
void apply_print_option(std::string_view name, std::string_view value, PrintSettings& print);

}  // namespace velkaro
