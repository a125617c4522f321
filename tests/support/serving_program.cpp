/*
 * Launches the program, waits for an output line that matches the ready-line pattern and takes the
 * port and gateway from it.
 */
#include "serving_program.hpp"

#include <stdexcept>

#include "ready_line.hpp"

namespace orva::test {

ServingProgram startServing(const Launch& launch) {
  ServingProgram serving{std::make_unique<ChildProcess>(launch)};
  const auto line = serving.process->waitForLineMatching(readyLinePattern());
  const auto ready = line ? parseReadyLine(*line) : std::nullopt;
  // Covers both no matching line and one that does not parse.
  if (!ready) throw std::runtime_error("the program did not start serving");
  serving.port = ready->port;
  serving.gateway = ready->gateway;
  return serving;
}

}  // namespace orva::test
