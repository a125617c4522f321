/*
 * Builds request text and drives one blocking client connection to a loopback port. The reply
 * readers share buffer_, so bytes that arrive beyond one reply wait there for the next reader,
 * takeBuffered or readToClose. To stream a reply, call readReplyHead first: it makes the parser
 * that readBodyPiece goes on to advance. Connecting, writing and reading heads or whole replies
 * throw on failure, while readBodyPiece and readToClose leave the error in lastError_.
 */
#include "raw_connection.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>

namespace orva::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::string requestText(unsigned short port, std::string_view method, std::string_view target, const Fields& fields,
                        std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool hasHost = false;
  bool framed = false;
  for (const auto& [name, value] : fields) {
    // Names compare without regard to case, so a caller's "host" also suppresses the default and
    // no second Host is sent.
    hasHost = hasHost || boost::beast::iequals(name, "Host");
    framed = framed || boost::beast::iequals(name, "Transfer-Encoding") || boost::beast::iequals(name, "Content-Length");
  }
  if (!hasHost) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
  if (!body.empty() && !framed) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

RawConnection::RawConnection(unsigned short port) : socket_(io_), piece_(256 * 1024) {
  socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  // Without this the kernel may hold back small writes and join them, which would undo
  // writeBytewise.
  socket_.set_option(tcp::no_delay(true));
}

void RawConnection::write(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

void RawConnection::writeBytewise(std::string_view bytes) {
  for (char c : bytes) asio::write(socket_, asio::buffer(&c, 1));
}

http::response<http::string_body> RawConnection::readReply(bool toHead) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // A reply to HEAD may announce a Content-Length with no body behind it; unless told to skip, the
  // parser would wait for those bytes.
  if (toHead) parser.skip(true);
  http::read(socket_, buffer_, parser);
  return parser.release();
}

const http::response<http::buffer_body>& RawConnection::readReplyHead() {
  streaming_.emplace();
  streaming_->body_limit(boost::none);
  http::read_header(socket_, buffer_, *streaming_);
  return streaming_->get();
}

std::optional<std::string> RawConnection::readBodyPiece() {
  auto& parser = *streaming_;
  while (!parser.is_done()) {
    parser.get().body().data = piece_.data();
    parser.get().body().size = piece_.size();
    http::read_some(socket_, buffer_, parser, lastError_);
    // need_buffer only says that piece_ is full; the next pass offers the whole of it again.
    if (lastError_ == http::error::need_buffer) lastError_ = {};
    if (lastError_) return std::nullopt;
    // The parser leaves the unused space in size: 262144 offered and 261144 left means 1000 bytes
    // came. A pass that yields none, such as one that read only chunk framing, loops again.
    const std::size_t got = piece_.size() - parser.get().body().size;
    if (got > 0) return std::string(piece_.data(), got);
  }
  return std::nullopt;
}

std::string RawConnection::takeBuffered() {
  std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  buffer_.consume(buffer_.size());
  return out;
}

std::string RawConnection::readToClose() {
  std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  buffer_.consume(buffer_.size());
  error_code ec;
  asio::read(socket_, asio::dynamic_buffer(out), ec);
  lastError_ = ec;
  return out;
}

bool RawConnection::closedByServer() {
  // Bytes not yet taken come before the end of the connection, so the end cannot be the next thing
  // read.
  if (buffer_.size() > 0) return false;
  char byte;
  error_code ec;
  // Blocks until a byte, the end or an error comes; a byte that does come is consumed and lost to
  // later reads.
  const std::size_t n = socket_.read_some(asio::buffer(&byte, 1), ec);
  return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

void RawConnection::close() {
  error_code ec;
  socket_.close(ec);
}

}  // namespace orva::test
