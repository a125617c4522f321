#pragma once
// A message body read piece by piece into the caller's memory, through a parser whose head
// has been read already: the request body a client sends, or the reply body of the gateway.
// Nothing holds more than one piece, so a slow reader holds back the sender.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <iterator>
#include <span>
#include <utility>

#include "net/http_types.hpp"

namespace orva::net {

template <bool isRequest, class Stream>
class BodyReader {
 public:
  using Parser = http::parser<isRequest, http::buffer_body>;

  BodyReader(Parser& parser, Stream& stream, beast::flat_buffer& buffer)
      : parser_(parser), stream_(stream), buffer_(buffer), headerFields_(countFields()) {}

  const http::header<isRequest>& header() const { return parser_.get().base(); }
  bool done() const { return parser_.is_done(); }
  // Whether the body comes in chunks (its last transfer coding is "chunked").
  bool chunked() const { return parser_.get().chunked(); }
  // The length the head declares, if any.
  std::optional<std::uint64_t> contentLength() const {
    const auto length = parser_.content_length();
    return length ? std::optional<std::uint64_t>(*length) : std::nullopt;
  }

  // Reads the next piece into `into` and returns how many bytes came (possibly none, while a
  // chunk's framing is read). The first call takes only what arrived with the head, so that a
  // relay can pass the head on at once; later calls wait for the stream.
  boost::asio::awaitable<std::pair<error_code, std::size_t>> read(std::span<char> into) {
    if (parser_.is_done()) co_return std::pair{error_code{}, std::size_t{0}};
    auto& body = parser_.get().body();
    body.data = into.data();
    body.size = into.size();
    error_code ec;
    if (first_) {
      first_ = false;
      // Everything buffered at once: "need more" here only means the buffer ran dry.
      parser_.eager(true);
      buffer_.consume(parser_.put(buffer_.data(), ec));
    } else {
      // One element (chunk head or body) per read: an eager parser would go on to the next
      // chunk head and, finding it incomplete, wait for more input with this piece in hand.
      parser_.eager(false);
      std::tie(ec, std::ignore) = co_await http::async_read_some(
          stream_, buffer_, parser_, boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    if (ec == http::error::need_buffer || ec == http::error::need_more) ec = {};
    const std::size_t got = into.size() - body.size;
    body.data = nullptr;
    body.size = 0;
    co_return std::pair{ec, got};
  }

  // The trailers of a chunked body: the fields its parser added after the head.
  http::fields trailers() const {
    http::fields trailers;
    auto it = parser_.get().begin();
    std::advance(it, static_cast<std::ptrdiff_t>(headerFields_));
    for (; it != parser_.get().end(); ++it) trailers.insert(it->name(), it->name_string(), it->value());
    return trailers;
  }

 private:
  std::size_t countFields() const {
    return static_cast<std::size_t>(std::distance(parser_.get().begin(), parser_.get().end()));
  }

  Parser& parser_;
  Stream& stream_;
  beast::flat_buffer& buffer_;
  std::size_t headerFields_;
  bool first_ = true;
};

}  // namespace orva::net
