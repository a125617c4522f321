/*
 * Sends one request, or raw bytes, over a fresh loopback connection and blocks until the answer is
 * complete.
 */
#include "http_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace orva::test {

using tcp = boost::asio::ip::tcp;

Reply send(unsigned short port, const Call& call) {
  boost::asio::io_context io;
  tcp::socket socket{io};
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  http::request<http::string_body> request{http::string_to_verb(call.method), call.target, 11};
  // A method the library does not know is sent as its literal text.
  if (request.method() == http::verb::unknown) request.method_string(call.method);
  bool hasHost = false;
  for (const auto& [name, value] : call.headers) {
    // Inserting keeps repeated fields, where setting would replace the earlier one.
    request.insert(name, value);
    hasHost = hasHost || boost::beast::iequals(name, "Host");
  }
  if (!hasHost) request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.body() = call.body;
  // POST and PUT announce a length even for an empty body.
  if (!call.body.empty() || call.method == "POST" || call.method == "PUT") request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // A HEAD reply may announce a length with no body following; without this the read would wait
  // for it.
  if (call.method == "HEAD") parser.skip(true);
  http::read(socket, buffer, parser);
  return parser.release();
}

std::string sendRaw(unsigned short port, const std::string& bytes) {
  boost::asio::io_context io;
  tcp::socket socket{io};
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(bytes));
  // Tells the server that no more is coming, while the reply can still be read.
  socket.shutdown(tcp::socket::shutdown_send);
  std::string out;
  boost::system::error_code ec;
  // The end of the stream arrives as an error, so it is taken here and not thrown.
  boost::asio::read(socket, boost::asio::dynamic_buffer(out), ec);
  return out;
}

}  // namespace orva::test
