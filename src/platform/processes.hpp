#pragma once
// Short-lived helper programs (clipboard tools, the file manager, the browser), started
// with an argument vector, never through a shell. Children get /dev/null for the standard
// streams they do not use and none of the program's other descriptors (sockets, files).

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orva::platform {

struct ChildRun {
  std::string input;                      // written to the child's standard input, then closed
  bool captureOutput = false;             // collect the child's standard output
  std::chrono::milliseconds limit{5000};  // the child is killed when it runs longer
};

// Runs `program` (looked up on PATH) and waits for it to end. Answers its standard output
// (empty unless captured); an error when it cannot start, exits with a failure status, dies
// from a signal or runs out of time.
Result<std::string> runChild(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildRun& how);

// Starts `program` and returns at once; a background thread waits for it so that no zombie
// is left behind. A failure to start is not reported.
void launchInBackground(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` and waits until it writes one line on its standard output, which is how a
// long-running helper says it is ready. Answers whether it did within `limit`; the helper is
// left running (and reaped when it ends), or killed when it did not get ready.
bool startAndAwaitReady(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit);

}  // namespace orva::platform
