#include "velkaro/cli/option_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>

namespace velkaro {

struct OptionTable::HelpSection {
    std::string heading;
    std::string after;
};

namespace {

using Sections = std::vector<OptionTable::HelpSection>;

// No argument can hold a NUL byte, so one marks the arguments that CLI11 would read otherwise
// than our rules (see escaped) and is taken off again before anyone sees them.
constexpr char kEscape = '\0';

std::string unescaped(std::string arg) {
    if (!arg.empty() && arg.front() == kEscape) {
        arg.erase(0, 1);
    } else if (!arg.empty() && arg.back() == kEscape) {
        arg.pop_back();
    }
    return arg;
}

bool takes_no_value(const CLI::Option& opt) { return opt.get_items_expected_max() == 0; }

// The CLI11 group of a section's flags.
std::string group_of(std::size_t section) { return "section " + std::to_string(section); }

// The help as printed: the intro, every section with its flags' lines in the order declared,
// and the epilogue; a blank line between them.
class SectionFormatter : public CLI::FormatterBase {
public:
    explicit SectionFormatter(std::shared_ptr<const Sections> sections) : sections_(std::move(sections)) {}

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string out = app->get_description();
        for (std::size_t i = 0; i < sections_->size(); ++i) {
            out += "\n" + (*sections_)[i].heading;
            const std::string group = group_of(i);
            for (const CLI::Option* opt :
                 app->get_options([&group](const CLI::Option* o) { return o->get_group() == group; })) {
                out += opt->get_description();
            }
            out += (*sections_)[i].after;
        }
        return out + "\n" + app->get_footer();
    }

private:
    std::shared_ptr<const Sections> sections_;
};

}  // namespace

OptionTable::OptionTable(std::string intro, std::string epilogue)
    : app_(std::make_unique<CLI::App>(std::move(intro))),
      sections_(std::make_shared<std::vector<HelpSection>>()) {
    app_->set_help_flag();
    app_->footer(std::move(epilogue));
    // What CLI11 does not match is left over in order, with the "--" between: the positionals,
    // and before "--" the arguments that are no flag of ours.
    app_->allow_extras();
    app_->formatter(std::make_shared<SectionFormatter>(sections_));
}

OptionTable::~OptionTable() = default;

OptionTable::Section OptionTable::section(std::string heading, std::string after) {
    sections_->push_back({std::move(heading), std::move(after)});
    return static_cast<Section>(sections_->size() - 1);
}

void OptionTable::value(Section section, const std::string& names, std::string help,
                        std::function<void(const std::string&)> take) {
    app_->add_option(
            names,
            [take = std::move(take)](const CLI::results_t& values) {
                for (const std::string& v : values) take(unescaped(v));
                return true;
            },
            std::move(help))
        ->group(group_of(static_cast<std::size_t>(section)))
        ->trigger_on_parse();
}

void OptionTable::flag(Section section, const std::string& names, std::string help, std::function<void()> take) {
    app_->add_flag_callback(names, std::move(take), std::move(help))
        ->group(group_of(static_cast<std::size_t>(section)))
        ->trigger_on_parse();
}

// CLI11 reads some arguments otherwise than our rules: "--name=" takes the argument after it as
// the value, "--flag=x" sets the flag to x, "-oFILE" is -o FILE and "-ho" is -h -o. Such an
// argument gets the escape, so that CLI11 passes it on as it stands, as a positional or as the
// value of the flag before it; before "--" a positional beginning with a dash is then refused.
std::string OptionTable::escaped(const std::string& arg) const {
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') return arg;
    if (arg[1] != '-') return app_->get_option_no_throw(arg) != nullptr ? arg : kEscape + arg;
    const std::size_t eq = arg.find('=');
    const CLI::Option* opt = app_->get_option_no_throw(arg.substr(0, eq));
    if (opt == nullptr || eq == std::string::npos) return arg;
    if (takes_no_value(*opt)) return kEscape + arg;
    return eq + 1 == arg.size() ? arg + kEscape : arg;
}

std::string OptionTable::lexical_error(const std::string& arg) const {
    const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('=')) : arg;
    if (name != arg && app_->get_option_no_throw(name) != nullptr) return "option " + name + " takes no value";
    return "unknown option " + name;
}

std::vector<std::string> OptionTable::parse(const std::vector<std::string>& args) {
    std::vector<std::string> reversed;
    for (auto a = args.rbegin(); a != args.rend(); ++a) reversed.push_back(escaped(*a));
    try {
        app_->parse(reversed);
    } catch (...) {
        // Parsing stops at the refused argument; an argument before it that is no flag of ours
        // is named instead, as the first mistake on the line.
        left_over();
        try {
            throw;
        } catch (const CLI::ArgumentMismatch& e) {
            // A flag's value is missing only when the flag is the last argument.
            const CLI::Option* last = args.empty() ? nullptr : app_->get_option_no_throw(args.back());
            if (last != nullptr && !takes_no_value(*last)) throw UsageError("option " + args.back() + " needs a value");
            throw UsageError(e.what());
        } catch (const CLI::ParseError& e) {
            throw UsageError(e.what());
        } catch (const UsageError&) {
            throw;
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    }
    return left_over();
}

std::vector<std::string> OptionTable::left_over() const {
    std::vector<std::string> positionals;
    bool only_positionals = false;
    for (const std::string& left : app_->remaining()) {
        if (!only_positionals && left == "--") {
            only_positionals = true;
            continue;
        }
        std::string arg = unescaped(left);
        if (!only_positionals && arg.size() > 1 && arg[0] == '-') throw UsageError(lexical_error(arg));
        positionals.push_back(std::move(arg));
    }
    return positionals;
}

std::string OptionTable::help() const { return app_->help(); }

}  // namespace velkaro
