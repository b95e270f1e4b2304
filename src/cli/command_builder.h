#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_tree.h"

namespace rirederud::cli {

enum class Presence { optional, required };

// Declares a command whose options fill the fields of `Options`, the record
// its handler takes:
//   Command<ZipOptions>("zip", "Zip a function")
//       .value('s', "source", "Source of the function", &ZipOptions::source).defaults_to(".")
//       .flag('w', "", "Wait for a function to be ready", &ZipOptions::wait)
//       .runs(zip_project_and_deploy);
template <typename Options>
class Command {
 public:
  Command(std::string word, std::string description) {
    spec_.word = std::move(word);
    spec_.description = std::move(description);
  }

  Command& value(char short_name, std::string long_name, std::string description, std::string Options::*field,
                 Presence presence = Presence::optional) {
    add(short_name, std::move(long_name), std::move(description), OptionKind::value, presence);
    setters_.push_back([field](Options& options, const OptionValue& value) { options.*field = value.text; });
    return *this;
  }

  Command& flag(char short_name, std::string long_name, std::string description, bool Options::*field,
                Presence presence = Presence::optional) {
    add(short_name, std::move(long_name), std::move(description), OptionKind::flag, presence);
    setters_.push_back([field](Options& options, const OptionValue& value) { options.*field = value.given; });
    return *this;
  }

  // The value the last declared option takes when not given.
  Command& defaults_to(std::string value) {
    spec_.options.back().default_value = std::move(value);
    return *this;
  }

  CommandSpec runs(ExitStatus (*handler)(Context&, const Options&)) {
    spec_.handler = [setters = setters_, handler](Context& context, const std::vector<OptionValue>& values) {
      Options options{};
      for (std::size_t index = 0; index < setters.size(); ++index) setters[index](options, values[index]);
      return handler(context, options);
    };
    return spec_;
  }

  // What the handler uses beyond the program itself.
  Command& needs(capability::Capability capability) {
    spec_.needs.push_back({capability, std::nullopt});
    return *this;
  }

  // What the handler uses only when the last declared option is given.
  Command& needs_when_given(capability::Capability capability) {
    spec_.needs.push_back({capability, spec_.options.size() - 1});
    return *this;
  }

  // Accepted with its options, but there is nothing to run.
  CommandSpec runs_nothing() { return spec_; }

 private:
  void add(char short_name, std::string long_name, std::string description, OptionKind kind,
           Presence presence) {
    spec_.options.push_back({short_name, std::move(long_name), kind, presence == Presence::required,
                             std::nullopt, std::move(description)});
  }

  CommandSpec spec_;
  std::vector<std::function<void(Options&, const OptionValue&)>> setters_;
};

// A command without options.
inline CommandSpec simple_command(std::string word, std::string description, ExitStatus (*handler)(Context&),
                                  std::vector<capability::Capability> needs = {}) {
  CommandSpec spec{std::move(word),
                   std::move(description),
                   {},
                   {},
                   [handler](Context& context, const std::vector<OptionValue>&) { return handler(context); },
                   {}};
  for (auto capability : needs) spec.needs.push_back({capability, std::nullopt});
  return spec;
}

// A command that only groups sub-commands.
inline CommandSpec command_group(std::string word, std::string description,
                                 std::vector<CommandSpec> subcommands) {
  return {std::move(word), std::move(description), {}, std::move(subcommands), {}, {}};
}

}  // namespace rirederud::cli
