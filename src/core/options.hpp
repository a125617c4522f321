#pragma once
// The command line: its four options, the parser and the exact usage text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct Options {
  std::string server;
  bool testInit = false;
  std::int64_t width = 1220;
  std::int64_t height = 780;
};

struct ParsedCommandLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  Options options;
  std::string error;  // set when outcome is error
};

// Parses the arguments after the program name. Options take one or two dashes; a value
// follows "=" or comes as the next argument; the flag takes "=true"/"=false" only attached.
// Parsing stops at the first argument that is not an option ("--" is consumed).
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::string& defaultServer);

// "Usage of <program>:" followed by every option in name order.
std::string usageText(std::string_view programPath, const std::string& defaultServer);

}  // namespace orva
