/*
 * Builds the help text by scanning the whole command table once per section, then writes it to the
 * error stream.
 */
#include "cli/help.h"

#include "cli/commands.h"

namespace kivo::cli {
namespace {

constexpr size_t kNameColumn = 27;

}  // namespace

std::string UsageText() {
  std::string text = "Usage: kivo <command>\n";
  for (std::string_view section : Sections()) {
    bool headed = false;
    for (const Command& c : Commands()) {
      if (c.section != section) continue;
      if (!headed) {
        text += "\n";
        text += section;
        text += "\n";
        headed = true;
      }
      std::string name(c.name);
      if (!c.placeholder.empty()) {
        name += " ";
        name += c.placeholder;
      }
      // Pads short names so the help texts line up: `login` has 5 characters and gets 22 spaces.
      // The check also keeps the unsigned subtraction from wrapping for longer names.
      if (name.size() < kNameColumn) name.append(kNameColumn - name.size(), ' ');
      text += "  " + name + std::string(c.help) + "\n";
    }
  }
  text.pop_back();  // the screen ends without a line feed
  return text;
}

void PrintUsage(Output& err) {
  err.Write(UsageText());
  err.Write("\n");
}

Result<void> CmdHelp(const std::vector<std::string>&, Environment& env) {
  PrintUsage(*env.err);
  return {};
}

}  // namespace kivo::cli
