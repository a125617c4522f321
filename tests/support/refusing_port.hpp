#pragma once
// A loopback port on which nothing listens for as long as the object lives: bound, so that no
// one else gets it, but not listening, so that connections to it are refused.

#include <string>

namespace orva::test {

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  unsigned short port_ = 0;
};

}  // namespace orva::test
