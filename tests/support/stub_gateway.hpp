#pragma once
// A stand-in gateway on a loopback port of its own: answers every request through a
// function, records what it received, or accepts and never answers.

#include <boost/beast/http.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_listener.hpp"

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
  // Answers every request with `status` and an empty body; for the probe's own tests.
  static StubGateway withStatus(http::status status);
  // Answers the health probe 200, so that the program adopts this gateway at start-up, and
  // every other request with `status` and an empty body. A gateway that failed the probe would
  // leave the program looking further, and a gateway running on this computer's built-in
  // address would win instead.
  static StubGateway healthyWithStatus(http::status status);
  // Accepts connections, reads nothing and never answers.
  static StubGateway silent();

  StubGateway(StubGateway&&) = delete;

  unsigned short port() const { return listener_.port(); }
  std::string url() const { return listener_.url(); }
  std::vector<ReceivedRequest> received();

 private:
  struct Silent {};
  explicit StubGateway(Silent);
  void answer(int connection);
  static void holdUnanswered(int connection);

  Responder responder_;
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  LoopbackListener listener_;  // last: its threads stop before the members they use go
};

}  // namespace orva::test
