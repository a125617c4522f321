#pragma once
// A listening socket on a loopback port of its own, with an accept loop that hands each
// connection to `serve` on a thread of its own. Every fake server of the tests builds on it, so
// that the port, the accept loop and the teardown exist once: on destruction every connection
// still open is shut down (which wakes a `serve` blocked on it), the loop ends, and every thread
// is joined before the object is gone.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

class LoopbackListener {
 public:
  // Called for each connection; the connection is closed when it returns. A connection set to
  // linger for no time (to end with a reset) is closed without an orderly shutdown first.
  using Serve = std::function<void(int connection)>;

  explicit LoopbackListener(Serve serve);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void acceptLoop();
  void finish(int connection);

  Serve serve_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_;  // connections whose `serve` runs, shut down at the end
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace orva::test
