// Shell completion for kivo in bash, zsh and fish, written from the command
// table. They complete the command name, the first word; the words after
// it are IDs, paths, procedures or JSON, which no shell can guess, so
// there they offer nothing at all (in particular no file names).
#pragma once

#include <string>

namespace kivo::docgen {

// The completion file for bash-completion
// (share/bash-completion/completions/kivo).
std::string BashCompletion();
// The zsh completion function (share/zsh/site-functions/_kivo).
std::string ZshCompletion();
// The fish completions (share/fish/vendor_completions.d/kivo.fish).
std::string FishCompletion();

}  // namespace kivo::docgen
