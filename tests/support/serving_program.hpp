#pragma once
// Starts the program and waits for its ready line, "Embedded UI Engine active at
// http://127.0.0.1:<port> (Gateway: ...)": every harness that needs the serving program
// starts it here.

#include <memory>

#include "child_process.hpp"

namespace orva::test {

struct ServingProgram {
  std::unique_ptr<ChildProcess> process;
  unsigned short port = 0;
};

// Throws when the ready line does not come (the program failed to start serving).
ServingProgram startServing(const Launch& launch);

}  // namespace orva::test
