#pragma once
// Child processes from a prepared command line. runChild and friends quote each argument
// for the usual CommandLineToArgvW reading; some programs read their command line their own
// way (explorer's "/select,"), so their line is prepared beforehand and passed as is.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/windows_commands.hpp"
#include "platform/processes.hpp"

namespace orva::platform {

// `program` and `arguments`, each quoted with quoteWindowsArgument.
WindowsCommand quotedWindowsCommand(const std::string& program, const std::vector<std::string>& arguments);

// runChild for a prepared command: `command.program` is looked up on PATH (then in the
// system folders), `command.commandLine` is handed to the child unchanged.
Result<std::string> runWindowsCommand(const WindowsCommand& command, const ChildRun& how);

// Starts a prepared command and returns at once; a failure to start is not reported.
void launchWindowsCommand(const WindowsCommand& command);

// Starts a prepared command with no standard streams and waits, without a limit, for its
// exit code.
Result<int> runWindowsCommandAndWait(const WindowsCommand& command);

}  // namespace orva::platform
