#pragma once
// A loopback HTTP server whose answers are written by the test byte by byte, so that it can
// stream, stall, or break off in the middle of a body.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orva::test {

class ScriptedServer {
 public:
  // Called on a thread of its own for each request, with the connection and the request
  // target; the connection is closed when it returns.
  using Script = std::function<void(int connection, const std::string& target)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets();

  // Helpers for scripts; false when the peer has gone.
  static bool write(int connection, std::string_view bytes);

 private:
  Script script_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> connections_;
  std::vector<std::string> targets_;
  bool stopping_ = false;
};

}  // namespace orva::test
