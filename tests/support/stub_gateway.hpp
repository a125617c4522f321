#pragma once
// A stand-in gateway on a loopback port of its own: answers every request through a
// function, records what it received, or accepts and never answers.

#include <boost/beast/http.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

namespace http = boost::beast::http;

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string host;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class StubGateway {
 public:
  using Responder = std::function<http::response<http::string_body>(const http::request<http::string_body>&)>;

  // Answers with `responder`.
  explicit StubGateway(Responder responder);
  // Answers every request with `status` and an empty body.
  static StubGateway withStatus(http::status status);
  // Accepts connections, reads nothing and never answers.
  static StubGateway silent();

  ~StubGateway();
  StubGateway(StubGateway&&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedRequest> received();

 private:
  struct Silent {};
  explicit StubGateway(Silent);
  void start(bool answer);
  void serve(int fd);

  Responder responder_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace orva::test
