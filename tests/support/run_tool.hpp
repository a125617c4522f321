#pragma once
// A command-line tool run to its end: the certificate maker, the clipboard reader.

#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace orva::test {

struct ToolRun {
  std::optional<int> exitStatus;  // nullopt when a signal ended it
  std::string output;             // its standard output
};

// Runs `argv` (the program looked up on PATH) with `environment` on top of ours, nothing on its
// standard input and its standard error dropped, and waits for its end.
ToolRun runTool(const std::vector<std::string>& argv, const Environment& environment = {});

}  // namespace orva::test
