#include "docgen/completions.h"

#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace kivo::docgen {
namespace {

constexpr std::string_view kGenerated = "# Generated from kivo's command table; do not edit.\n";

// The commands offered: those the help screen lists, and "help".
std::vector<const cli::Command*> offered() {
  std::vector<const cli::Command*> out;
  for (std::string_view section : cli::Sections()) {
    for (const cli::Command& c : cli::Commands()) {
      if (c.section == section) out.push_back(&c);
    }
  }
  if (const cli::Command* help = cli::FindCommand("help")) out.push_back(help);
  return out;
}

std::string_view description(const cli::Command& c) {
  return c.help.empty() ? std::string_view("Show the list of commands") : c.help;
}

// `text` inside single quotes of a POSIX or zsh shell.
std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// `text` inside single quotes of fish, where only \ and ' are special.
std::string fishQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string BashCompletion() {
  std::string names;
  for (const cli::Command* c : offered()) {
    if (!names.empty()) names += ' ';
    names += c->name;
  }
  return "# bash completion for kivo\n" + std::string(kGenerated) +
         "_kivo() {\n"
         "  COMPREPLY=()\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         names +
         "\" -- \"${COMP_WORDS[1]}\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _kivo kivo\n";
}

std::string ZshCompletion() {
  std::string out = "#compdef kivo\n# zsh completion for kivo\n" + std::string(kGenerated) +
                    "local -a commands\ncommands=(\n";
  for (const cli::Command* c : offered()) {
    // In _describe's items a colon ends the name; the names have none.
    out += "  " + singleQuoted(std::string(c->name) + ":" + std::string(description(*c))) + "\n";
  }
  out +=
      ")\n"
      "if (( CURRENT == 2 )); then\n"
      "  _describe -t commands 'kivo command' commands\n"
      "else\n"
      "  _message 'no completion: an ID, a path or JSON'\n"
      "fi\n";
  return out;
}

std::string FishCompletion() {
  std::string out =
      "# fish completion for kivo\n" + std::string(kGenerated) + "complete -c kivo -f\n";
  for (const cli::Command* c : offered()) {
    out += "complete -c kivo -n __fish_use_subcommand -a " + fishQuoted(c->name) + " -d " +
           fishQuoted(description(*c)) + "\n";
  }
  return out;
}

}  // namespace kivo::docgen
