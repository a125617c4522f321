#pragma once
// The real program, serving, with its window replaced by a stand-in browser that only waits:
// no display is offered, so the program falls back to the first browser on PATH.

#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace orva::test {

struct ClientOptions {
  std::vector<std::string> args;
  std::string home;  // HOME for the program; a fresh folder when empty
  std::map<std::string, std::optional<std::string>> environment;  // wins over the defaults below
  std::string program;  // the program to run; the one under test when empty
};

class RunningClient {
 public:
  explicit RunningClient(ClientOptions options = {});

  unsigned short port() const { return port_; }
  ChildProcess& process() { return *process_; }
  const std::string& home() const { return home_; }
  // The folder holding the stand-in browser; its argv goes to browser-args.txt there.
  const TempDir& scratch() const { return scratch_; }

 private:
  TempDir scratch_;
  std::string home_;
  std::unique_ptr<ChildProcess> process_;
  unsigned short port_ = 0;
};

// Writes an executable stand-in browser named `name` into `folder`: it records its arguments,
// one a line, in `folder`/browser-args.txt, says "stand-in browser started" on standard error
// (which it shares with the program) and then waits until it is killed.
void writeStandInBrowser(const TempDir& folder, const std::string& name);

}  // namespace orva::test
