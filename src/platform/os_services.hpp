#pragma once
// What the program needs from the operating system, one implementation per OS.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orva::platform {

// The program's name and arguments as it was started (argv[0] first), in UTF-8. On Windows they
// are read from the wide command line: argv there is in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The current user's home folder; empty when the system cannot tell it.
std::string homeFolder();

// The computer's host name; empty when the system cannot tell it.
std::string hostName();

// The system's folder for temporary files.
std::string temporaryFolder();

// The OS and architecture names the page is told ("linux"/"windows", "amd64", ...).
std::string osName();
std::string archName();

bool runningAsRoot();

// The full path of `program` found on PATH, if any.
std::optional<std::string> findOnPath(const std::string& program);

// Starts `program` with `arguments` (an argument vector, never a shell line) and waits for
// it to end. Its exit status, 128 + the signal number when a signal ended it, or the
// reason it could not be started.
Result<int> runAndWait(const std::string& program, const std::vector<std::string>& arguments);

// Creates a folder and its missing parents (0755); errors are ignored.
void createFolders(const std::string& path);

// The local time zone's offset from UTC at `unixSeconds`, in seconds.
long utcOffsetSeconds(long long unixSeconds);

}  // namespace orva::platform
