#pragma once
// The real program, serving, with its window replaced by a stand-in browser that only waits:
// no display is offered, so the program falls back to the first browser on PATH. Every test
// that starts the program starts it here: a fresh home, its own temporary and cache folders,
// its scratch folder as the working folder, stand-ins first on PATH.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace orva::test {

struct ClientOptions {
  std::vector<std::string> args;
  std::string home;  // HOME for the program; a fresh folder when empty
  Environment environment;  // wins over the defaults below
  std::string program;  // the program to run; the one under test when empty
};

class RunningClient {
 public:
  explicit RunningClient(ClientOptions options = {});

  unsigned short port() const { return port_; }
  // The gateway the program adopted at start-up, as its ready line names it.
  const std::string& gateway() const { return gateway_; }
  ChildProcess& process() { return *process_; }
  const ChildProcess& process() const { return *process_; }
  const std::string& home() const { return home_; }
  // The program's working folder, which holds the stand-in browser; its argv goes to
  // browser-args.txt there.
  const TempDir& scratch() const { return scratch_; }
  // The folder first on the program's PATH, for stand-ins of the tools it runs.
  std::filesystem::path bin() const { return scratch_.path() / "bin"; }

 private:
  TempDir scratch_;
  std::string home_;
  std::unique_ptr<ChildProcess> process_;
  unsigned short port_ = 0;
  std::string gateway_;
};

// Writes an executable stand-in browser named `name` into `folder`: it records its arguments,
// one a line, in `folder`/browser-args.txt, says "stand-in browser started" on standard error
// (which it shares with the program) and then waits until it is killed.
void writeStandInBrowser(const TempDir& folder, const std::string& name);

}  // namespace orva::test
