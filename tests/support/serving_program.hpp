#pragma once
// Starts the program and waits for its ready line (see ready_line.hpp): every harness that
// needs the serving program starts it here.

#include <memory>
#include <string>

#include "child_process.hpp"

namespace orva::test {

struct ServingProgram {
  std::unique_ptr<ChildProcess> process;
  unsigned short port = 0;
  std::string gateway;  // as the ready line names it
};

// Throws when the ready line does not come (the program failed to start serving).
ServingProgram startServing(const Launch& launch);

}  // namespace orva::test
