/*
 * Builds the strings for showing a page in a browser's app window: arguments, candidate programs
 * and Windows quoting. It starts nothing and does not test whether a candidate exists.
 */
#include "core/browser_launch.hpp"

namespace orva {

std::vector<std::string> appModeArguments(const std::string& pageURL, const WindowBounds& bounds,
                                          const std::string& dataFolder, bool runningAsRoot) {
  std::vector<std::string> args = {
      "--app=" + pageURL,
      "--window-position=" + std::to_string(bounds.x) + "," + std::to_string(bounds.y),
      "--window-size=" + std::to_string(bounds.width) + "," + std::to_string(bounds.height),
      "--user-data-dir=" + dataFolder,
      "--no-first-run",
      "--no-default-browser-check",
  };
  if (runningAsRoot) args.emplace_back("--no-sandbox");
  return args;
}

std::vector<std::string> linuxBrowserNames() {
  return {"microsoft-edge", "chromium", "chromium-browser", "google-chrome"};
}

std::vector<std::string> windowsEdgeCandidates(
    const std::function<std::optional<std::string>(const std::string&)>& environment) {
  const std::string edgeTail = "Microsoft\\Edge\\Application\\msedge.exe";
  std::vector<std::string> candidates = {
      "C:\\Program Files (x86)\\" + edgeTail,
      "C:\\Program Files\\" + edgeTail,
  };
  // These can repeat the fixed paths above, so the list may hold duplicates.
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto value = environment(variable);
    if (!value || value->empty()) continue;
    std::string base = *value;
    // "D:\Apps" and "D:\Apps\" give the same candidate.
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    candidates.push_back(base + edgeTail);
  }
  return candidates;
}

std::string quoteWindowsArgument(const std::string& argument) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  // Backslashes are held back, since their quoting depends on the character that follows the run.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3: a doubled one, and one that escapes
      // the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // A run at the end is doubled so it cannot escape the closing quote.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace orva
