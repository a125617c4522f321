#pragma once
// The program's ready line, "[ORVA Client] Embedded UI Engine active at
// http://127.0.0.1:<port> (Gateway: <url>)", as the C++ harnesses recognise it. The pattern
// lives in ready_line.txt beside this file (its path is compiled in), which the JavaScript and
// shell harnesses read too.

#include <optional>
#include <regex>
#include <string>

namespace orva::test {

// Throws when ready_line.txt cannot be read.
const std::regex& readyLinePattern();

struct ReadyLine {
  std::string pageURL;
  unsigned short port = 0;
  std::string gateway;
};

// The fields of `line` when it is the ready line.
std::optional<ReadyLine> parseReadyLine(const std::string& line);

}  // namespace orva::test
