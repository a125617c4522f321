#pragma once
// The page's side of a connection to the program, byte for byte: requests written whole or
// one byte at a time, replies read whole or piece by piece as they arrive.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

namespace http = boost::beast::http;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A request as text: the request line, Host for the port, the fields, and Content-Length when
// there is a body and no Transfer-Encoding among the fields.
std::string requestText(unsigned short port, std::string_view method, std::string_view target,
                        const Fields& fields = {}, std::string_view body = {});

class RawConnection {
 public:
  explicit RawConnection(unsigned short port);

  void write(std::string_view bytes);
  void writeBytewise(std::string_view bytes);

  // One whole reply. `toHead`: the request was HEAD, so the reply has no body.
  http::response<http::string_body> readReply(bool toHead = false);

  // A reply's head; then readBodyPiece gives its body as it arrives (nullopt at the end).
  const http::response<http::buffer_body>& readReplyHead();
  std::optional<std::string> readBodyPiece();
  // Reads the rest of the body, discarding it; calls `check` with each piece.
  template <class Check>
  std::uint64_t drainBody(Check check);
  bool replyDone() const { return streaming_ && streaming_->is_done(); }
  // The error that ended the last read, if any.
  boost::system::error_code lastError() const { return lastError_; }

  // The bytes read past the last reply head or body (an upgraded connection's first bytes).
  std::string takeBuffered();
  // Everything until the server closes the connection (buffered bytes first).
  std::string readToClose();
  // Whether the server ended the connection: the next read sees the end (or a reset).
  bool closedByServer();

  void close();
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::buffer_body>> streaming_;
  std::vector<char> piece_;
  boost::system::error_code lastError_;
};

template <class Check>
std::uint64_t RawConnection::drainBody(Check check) {
  std::uint64_t total = 0;
  while (auto piece = readBodyPiece()) {
    check(total, *piece);
    total += piece->size();
  }
  return total;
}

}  // namespace orva::test
