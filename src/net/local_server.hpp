#pragma once
// The loopback HTTP server: one listener, one thread accepting, one thread per connection.

#include <atomic>
#include <memory>
#include <thread>

#include "core/result.hpp"
#include "net/http_types.hpp"
#include "net/router.hpp"

namespace orva::net {

class LocalServer {
 public:
  // Binds and listens on 127.0.0.1:`port` (0 lets the system choose).
  static Result<std::unique_ptr<LocalServer>> bindLoopback(unsigned short port = 0);
  ~LocalServer();

  unsigned short port() const { return port_; }

  // Starts accepting in a thread of its own; each connection is served concurrently.
  void start(std::shared_ptr<const Router> router);

  // Closes the listener. Connections in flight are not waited for.
  void close();

 private:
  explicit LocalServer(std::unique_ptr<boost::asio::io_context> io, tcp::acceptor acceptor);
  void acceptLoop();

  std::unique_ptr<boost::asio::io_context> io_;
  tcp::acceptor acceptor_;
  unsigned short port_;
  std::shared_ptr<const Router> router_;
  std::thread acceptThread_;
  std::atomic<bool> closing_{false};
};

// Serves requests from one connection until it closes. Public for tests.
void serveConnection(tcp::socket socket, const Router& router, unsigned short localPort);

}  // namespace orva::net
