/*
 * Builds the manual page as one string of roff source: a fixed opening, a generated COMMANDS part
 * and a fixed tail. ManPage walks the sections and, within each, the commands that name it, so
 * entries follow the order of those two tables. The version and the words from the tables go
 * through RoffText, while the fixed text is already roff and carries its escapes by hand.
 */
#include "docgen/man_page.h"

#include "cli/commands.h"

namespace kivo::docgen {

std::string RoffText(std::string_view text) {
  std::string out;
  // Only the first byte of the whole text is guarded and line feeds pass through unchanged, so
  // this covers text of a single line. The \& itself prints nothing.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

std::string ManPage(std::string_view version) {
  std::string v = RoffText(version);
  std::string page =
      ".TH KIVO 1 \"\" \"kivo " + v +
      "\" \"User Commands\"\n"
      ".SH NAME\n"
      "kivo \\- Kivo company\\-spending data at the terminal, as JSON\n"
      ".SH SYNOPSIS\n"
      ".B kivo\n"
      ".I command\n"
      ".RI [ argument ...]\n"
      ".SH DESCRIPTION\n"
      ".B kivo\n"
      "reads cards, expenses, wallets and accounting data of the Kivo service with the\n"
      "session of the web application.\n"
      ".B kivo login\n"
      "opens Chrome or Chromium on a throw\\-away profile at the web app; once you have\n"
      "signed in, kivo takes the session through the browser's DevTools protocol and\n"
      "stores it. A session is used for 13 minutes.\n"
      ".PP\n"
      "Every query command makes one request and prints the reply as JSON indented by two\n"
      "spaces. Arguments are positional: the first word is the command, matched exactly;\n"
      "a command reads the words it needs and ignores the rest.\n"
      ".SH COMMANDS\n";
  for (std::string_view section : cli::Sections()) {
    std::string_view heading = section;
    // A section titled "Queries:" gives the heading "Queries". The empty check comes first because
    // back() on an empty view is undefined.
    if (!heading.empty() && heading.back() == ':') heading.remove_suffix(1);
    page += ".SS " + RoffText(heading) + "\n";
    for (const cli::Command& c : cli::Commands()) {
      if (c.section != section) continue;
      // The tag of .TP is one input line: name in bold, placeholder in
      // italics after a space.
      if (c.placeholder.empty()) {
        page += ".TP\n.B " + RoffText(c.name) + "\n";
      } else {
        // .BI alternates fonts between its arguments and joins them without a gap, so the quoted
        // second argument has to begin with the space itself.
        page += ".TP\n.BI " + RoffText(c.name) + " \" " + RoffText(c.placeholder) + "\"\n";
      }
      // The help starts an input line of its own, where a leading dot would be taken as a request.
      page += RoffText(c.help) + "\n";
    }
  }
  page +=
      ".SH EXIT STATUS\n"
      "0 on success, also after the help screen and after an unknown command name;\n"
      "1 after an error, which is printed once on standard error as\n"
      ".RI \"error: \" message .\n"
      ".SH FILES\n"
      ".TP\n"
      ".I ~/.config/kivo/auth.json\n"
      "The stored session: access token, company and user IDs, e\\-mail, the web app's\n"
      "cookies and the expiry time; written owner\\-only.\n"
      ".SH ENVIRONMENT\n"
      "kivo reads no configuration file and no variable of its own; the service\n"
      "addresses are fixed when it is built.\n"
      ".B HOME\n"
      "locates the session file;\n"
      ".BR HTTPS_PROXY ,\n"
      ".B HTTP_PROXY\n"
      "and\n"
      ".B NO_PROXY\n"
      "are honoured.\n"
      ".SH EXAMPLES\n"
      ".nf\n"
      "kivo login\n"
      "kivo expenses | jq '.[0]'\n"
      "kivo expense\\-details exp_10001\n"
      "kivo search\\-expenses '{\"status\": \"to_review\", \"limit\": 10}'\n"
      "kivo bff navigation.getEntityName\n"
      ".fi\n"
      ".SH SEE ALSO\n"
      ".BR jq (1),\n"
      ".BR chromium (1)\n";
  return page;
}

}  // namespace kivo::docgen
