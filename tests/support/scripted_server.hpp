#pragma once
// A loopback HTTP server whose answers are written by the test byte by byte, so that it can
// stream, stall, or break off in the middle of a body. It answers the gateway health probe
// itself, so that a program given it as its gateway adopts it at start-up (else a gateway
// running on this computer's built-in address would win).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_listener.hpp"

namespace orva::test {

class ScriptedServer {
 public:
  // Called on a thread of its own for each request but the health probe, with the connection
  // and the request target; the connection is closed when it returns.
  using Script = std::function<void(int connection, const std::string& target)>;

  explicit ScriptedServer(Script script);
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url() const { return listener_.url(); }
  // The targets the script was called for.
  std::vector<std::string> targets();

  // Helpers for scripts; false when the peer has gone.
  static bool write(int connection, std::string_view bytes);

 private:
  void serve(int connection);

  Script script_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  LoopbackListener listener_;  // last: its threads stop before the members they use go
};

}  // namespace orva::test
