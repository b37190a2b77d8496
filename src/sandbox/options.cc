/*
 * Turns the words of the command line into sandbox options and builds the help text and the start
 * banner. Parsing works on a copy of the caller's defaults and overwrites one field per option, so
 * an option not given keeps its default and a repeated one keeps its last value. The first bad
 * word ends parsing with an error. The banner reads addresses and the demo user from the sandbox
 * itself, so it belongs after a successful start.
 */
#include "sandbox/options.h"

#include <charconv>

namespace kivo::sandbox {

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                     const SandboxOptions& defaults) {
  CommandLine line;
  line.options = defaults;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help does not end the loop: later words are still checked, so --help followed by an unknown
    // option fails instead of showing the help.
    if (a == "--help" || a == "-h") {
      line.help = true;
      continue;
    }
    if (a == "--auto-sign-in") {
      line.options.autoSignIn = true;
      continue;
    }
    // The field that receives the next word as it stands. It stays null only for --port-base,
    // whose value has to be parsed as a number first.
    std::string* text = nullptr;
    if (a == "--data")
      text = &line.options.dataDir;
    else if (a == "--release")
      text = &line.options.releaseFile;
    else if (a == "--release-key")
      text = &line.options.releaseKeyFile;
    else if (a == "--release-version")
      text = &line.options.releaseVersion;
    else if (a != "--port-base")
      return Fail("unknown option: " + a + " — see kivo-sandbox --help");
    if (i + 1 >= args.size()) return Fail("option " + a + " needs a value");
    // The next word is taken whatever it looks like, so "--data --help" sets the folder to
    // "--help" and shows no help.
    const std::string& value = args[++i];
    if (text != nullptr) {
      *text = value;
      continue;
    }
    int base = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), base);
    // from_chars stops at the first character that does not fit, so the end check is what rejects
    // "80x". 0 skips the range check because it asks for free ports. With eight servers, 65528
    // passes, as the last port is then 65535, and 65529 fails.
    if (ec != std::errc() || end != value.data() + value.size() || base < 0 ||
        (base != 0 && (base < 1 || base + kServerCount - 1 > 65535))) {
      return Fail("bad port base: " + value);
    }
    line.options.portBase = base;
  }
  return line;
}

std::string HelpText(const SandboxOptions& d) {
  return "Usage: kivo-sandbox [options]\n"
         "\n"
         "Serves a stand-in of the Kivo service on 127.0.0.1 with one demo company, for\n"
         "trying kivo and writing scripts against it without an account. A kivo built\n"
         "with the CMake preset \"sandbox\" talks to it.\n"
         "\n"
         "Options:\n"
         "  --port-base N          first of the eight ports (default " +
         std::to_string(d.portBase) +
         "; 0: any free ports):\n"
         "                         N REST API, N+1 product BFF, N+2 function BFF,\n"
         "                         N+3 web app, N+4 auth server, N+5 site,\n"
         "                         N+6 status page, N+7 download site\n"
         "  --auto-sign-in         the sign-in page signs the demo user in by itself\n"
         "  --data DIR             folder of the demo data JSON files\n"
         "                         (default " +
         d.dataDir +
         ")\n"
         "  --release FILE         the build the download site publishes\n"
         "                         (default " +
         (d.releaseFile.empty() ? "none" : d.releaseFile) +
         ")\n"
         "  --release-key FILE     secret key line the release is signed with\n"
         "                         (default " +
         (d.releaseKeyFile.empty() ? "none" : d.releaseKeyFile) +
         ")\n"
         "  --release-version V    the version the download site publishes (default " +
         d.releaseVersion +
         ")\n"
         "  -h, --help             show this help\n"
         "\n"
         "Access tokens are signed with a key made at start and last 14 minutes; a\n"
         "restarted sandbox needs a new `kivo login`. Stop it with Ctrl-C or SIGTERM.\n";
}

std::string StartBanner(const Sandbox& sandbox, const SandboxOptions& options) {
  const Endpoints& e = sandbox.GetEndpoints();
  const DemoUser& user = sandbox.Data().User();
  std::string out = "kivo-sandbox listening on 127.0.0.1\n";
  // Pads each label to 16 columns: "site" gets 12 spaces, "download site" 3. A label must not be
  // longer than 16, or the unsigned subtraction wraps to a huge count.
  auto line = [&out](const char* what, const std::string& where) {
    out += "  ";
    out += what;
    out += std::string(16 - std::string_view(what).size(), ' ') + where + "\n";
  };
  line("REST API", e.restBase);
  line("product BFF", e.productBffBase);
  line("function BFF", e.functionBffBase);
  line("web app", e.webAppOrigin + "/");
  line("auth server", e.authOrigin);
  line("site", e.siteOrigin);
  line("status page", e.statusSummaryUrl);
  line("download site", e.updateBase + "/version.txt");
  out += "Demo user: " + user.email + ", password " + user.password +
         (options.autoSignIn ? " (signed in automatically)" : "") + "\n";
  out += "Company: " + sandbox.Data().CompanyID() + "\n";
  return out;
}

}  // namespace kivo::sandbox
