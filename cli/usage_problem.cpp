// SPDX-License-Identifier: MIT
#include "cli/usage_problem.h"

#include <algorithm>
#include <vector>

#include "cli/command_suggestion.h"

namespace tavix::cli {
namespace {


std::vector<std::string> NamesOf(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The first word that is no option must name a command (a misspelt one
// gets a suggestion, a missing one the list); a command's option given
// before the command is shown where it belongs; an unknown option gets a
// suggestion among the command's own.
std::optional<Words> UsageProblem(int argc, char** argv, const CLI::App& app) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  const std::vector<std::string> global = NamesOf(app);
  bool helpOrVersion = false;
  std::vector<std::string> early;  // options before the command that are not the program's own
  const CLI::App* command = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return std::nullopt;
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") helpOrVersion = true;
    if (!word.empty() && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      if (!Has(global, name)) early.push_back(word);
      // The program's one option with a value: "--width N".
      else if (word == "--width") ++i;
      continue;
    }
    if (!Has(commands, word)) {
      if (const auto suggestion = SuggestCommand(word, commands))
        return Words::Of(N_("unknown command '%1$s'; did you mean '%2$s'?"), {word, *suggestion});
      // TRANSLATORS: the command names stay as they are.
      return Words::Of(N_("unknown command '%1$s'; the commands are info, list, identify, check and upgrade"),
                       {word});
    }
    command = app.get_subcommand(word);
    break;
  }
  if (!command) {
    if (helpOrVersion) return std::nullopt;
    if (!early.empty())
      return Words::Of(N_("%1$s needs a command before it; the commands are info, list, identify, check and upgrade"),
                       {early.front()});
    return Words(N_("no command given; the commands are info, list, identify, check and upgrade (see "
                    "'tavix-upgrade-cli --help')"));
  }
  if (!early.empty()) {
    const std::string name = command->get_name();
    // TRANSLATORS: "--serial is an option of 'upgrade' and goes after it: tavix-upgrade-cli upgrade --serial …"
    return Words::Of(N_("%1$s is an option of '%2$s' and goes after it: tavix-upgrade-cli %2$s %1$s …"),
                     {early.front(), name});
  }
  std::vector<std::string> known = NamesOf(*command);
  known.insert(known.end(), global.begin(), global.end());
  for (++i; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-' || word == "-") continue;
    const std::string name = word.substr(0, word.find('='));
    if (word[1] != '-' || Has(known, name)) continue;  // short options: the parser says what it knows
    std::vector<std::string> longNames;
    for (const std::string& option : known)
      if (option.rfind("--", 0) == 0) longNames.push_back(option);
    if (const auto suggestion = SuggestCommand(name, longNames))
      return Words::Of(N_("unknown option '%1$s' for '%2$s'; did you mean '%3$s'?"),
                       {name, command->get_name(), *suggestion});
    return Words::Of(N_("unknown option '%1$s' for '%2$s' (see 'tavix-upgrade-cli %2$s --help')"),
                     {name, command->get_name()});
  }
  return std::nullopt;
}

}  // namespace tavix::cli
