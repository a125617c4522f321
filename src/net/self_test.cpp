/*
 * Requests two local paths over loopback and ends in a fatal log call if either does not answer
 * 200. The calls block, so the server must already be running on another thread.
 */
#include "net/self_test.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http.hpp>

#include "core/log.hpp"
#include "net/http_types.hpp"

namespace orva::net {

Status getExpectingOk(unsigned short port, const std::string& target) {
  boost::asio::io_context io;
  tcp::socket socket{io};
  error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  if (ec) return Error{"dial tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message()};

  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Each call opens its own connection, so the server is told not to keep it open.
  request.set(http::field::connection, "close");
  http::write(socket, request, ec);
  if (ec) return Error{"write: " + ec.message()};

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit, so a large page or listing is not reported as a read error.
  parser.body_limit(boost::none);
  http::read(socket, buffer, parser, ec);
  if (ec) return Error{"read: " + ec.message()};
  const auto& response = parser.get();
  // Redirects are not followed, so a 301 counts as a failure.
  if (response.result() != http::status::ok) {
    return Error{"unexpected status " + std::to_string(response.result_int()) + " " +
                 std::string(response.reason())};
  }
  return success();
}

void runSelfTest(unsigned short port) {
  const std::string tag(log::kTag);
  log::line(tag + "Testing local UI & filesystem bridge response...");
  if (auto page = getExpectingOk(port, "/"); !page) log::fatal(tag + "Self-test UI failed: " + page.error());
  if (auto list = getExpectingOk(port, "/api/local/list?path=~"); !list)
    log::fatal(tag + "Self-test local filesystem API failed: " + list.error());
}

}  // namespace orva::net
