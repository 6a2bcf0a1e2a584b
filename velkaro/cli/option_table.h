// A program's flags as declarations: each flag is declared once, with the section of the help it
// stands in, its lines of help as they are printed, and the function that takes it. The parsing
// (CLI11), the usage errors and the help text all come from the declarations.
//
// Our rules, which every flag follows:
//   --name VALUE or --name=VALUE (also --name= for an empty value); -o VALUE for a short name;
//   a flag takes no value; every flag may be given again, and its function is called each time,
//   in command-line order; "-" and anything not beginning with a dash is a positional, and so is
//   every argument after "--".
// A function refuses a bad value by throwing std::invalid_argument (or UsageError) whose text
// is the one-line reason, naming the flag.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velkaro {

// A command line that cannot be used: the text is the one-line reason.
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

class OptionTable {
public:
    // intro: the help's first lines; epilogue: its last.
    OptionTable(std::string intro, std::string epilogue);
    ~OptionTable();
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    // A section of the help, after the ones before: its heading, the flags declared in it, then
    // the text `after`. Both texts end with a newline unless empty.
    using Section = int;
    Section section(std::string heading, std::string after = {});

    // names: "--name" or "-n,--name". help: the flag's lines, each ending with a newline (empty
    // when another flag's lines document it).
    void value(Section section, const std::string& names, std::string help,
               std::function<void(const std::string&)> take);
    void flag(Section section, const std::string& names, std::string help, std::function<void()> take);

    // Calls the flags' functions in command-line order and gives the positionals in order.
    // Throws UsageError for an unknown flag, a missing value, a value given to a flag, and
    // whatever a function refuses.
    std::vector<std::string> parse(const std::vector<std::string>& args);

    std::string help() const;

    struct HelpSection;  // a section's texts, for the help's formatter

private:
    std::string escaped(const std::string& arg) const;
    std::string lexical_error(const std::string& arg) const;
    // The positionals so far; throws UsageError for one before "--" that begins with a dash.
    std::vector<std::string> left_over() const;

    std::unique_ptr<CLI::App> app_;
    std::shared_ptr<std::vector<HelpSection>> sections_;
};

}  // namespace velkaro
