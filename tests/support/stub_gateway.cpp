/*
 * Serves HTTP on the listener's connection threads: each request is parsed, recorded under the
 * mutex and answered through the responder, until the client stops keeping the connection alive.
 * The silent form bypasses all of this and just holds its connections. Responders run on those
 * threads, possibly several at once, so what they share needs its own locking.
 */
#include "stub_gateway.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace orva::test {

using tcp = boost::asio::ip::tcp;

StubGateway::StubGateway(Responder responder)
    : responder_(std::move(responder)), listener_([this](int connection) { answer(connection); }) {}

// responder_ stays empty here, which is fine because holdUnanswered never calls it.
StubGateway::StubGateway(Silent) : listener_(holdUnanswered) {}

StubGateway StubGateway::withStatus(http::status status) {
  // The listener's callback holds `this` and moving is deleted, so the object must be returned as
  // a temporary, built directly in the caller's place.
  return StubGateway([status](const auto&) {
    http::response<http::string_body> response{status, 11};
    response.prepare_payload();
    return response;
  });
}

StubGateway StubGateway::healthyWithStatus(http::status status) {
  return StubGateway([status](const http::request<http::string_body>& request) {
    // Both method and target must match: a POST to the health path gets `status`.
    const bool probe = request.method() == http::verb::get && request.target() == "/api/v1/health";
    http::response<http::string_body> response{probe ? http::status::ok : status, 11};
    response.prepare_payload();
    return response;
  });
}

StubGateway StubGateway::silent() { return StubGateway(Silent{}); }

std::vector<ReceivedRequest> StubGateway::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void StubGateway::holdUnanswered(int connection) {
  // Reads nothing; the teardown's shutdown ends the wait.
  pollfd watched{connection, POLLRDHUP, 0};
  // Without a time limit, poll returns below zero only on an error such as an interrupting signal,
  // and then waits again.
  while (poll(&watched, 1, -1) < 0) {
  }
}

void StubGateway::answer(int connection) {
  boost::asio::io_context io;
  // The socket closes its descriptor when it goes; the duplicate leaves the original to the
  // listener.
  tcp::socket socket{io, tcp::v4(), dup(connection)};
  // Kept across requests, because one read may already bring in the start of the next.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    if (ec) return;
    const auto& request = parser.get();
    ReceivedRequest record{std::string(request.method_string()), std::string(request.target()),
                           std::string(request[http::field::host]), request.body(), {}};
    for (const auto& field : request) record.headers.emplace_back(field.name_string(), field.value());
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a client that has its reply will find the request
      // in received().
      received_.push_back(std::move(record));
    }
    auto response = responder_(request);
    response.keep_alive(request.keep_alive());
    http::write(socket, response, ec);
    if (ec || !request.keep_alive()) return;
  }
}

}  // namespace orva::test
