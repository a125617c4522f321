#pragma once
// A stand-in gateway whose every connection is played by a script of the test: it reads what
// the program sent (through its proxy, or for a download), byte for byte if need be, and answers
// with exactly the bytes the test wants (broken, stalled or streamed bodies, trailers, 101s,
// slow heads). Health probes are answered by itself, so the program adopts it at start-up or on
// a switch (else a gateway running on this computer's built-in address would win).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loopback_listener.hpp"

namespace orva::test {

namespace http = boost::beast::http;

// One request as the gateway received it.
struct Recorded {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  std::vector<std::pair<std::string, std::string>> trailers;
  bool chunked = false;

  // The values of a field (any case), in order.
  std::vector<std::string> values(std::string_view name) const;
  std::string field(std::string_view name) const;  // first value, or ""
  bool has(std::string_view name) const { return !values(name).empty(); }
};

// One connection from the proxy, as its script sees it. The request head is read already.
class GatewaySide {
 public:
  GatewaySide(boost::asio::ip::tcp::socket socket, std::function<void(const Recorded&)> record);

  const http::request_header<>& head() const { return head_; }
  // The next piece of the request body as it arrives; nullopt at its end.
  std::optional<std::string> readBodyPiece();
  // Reads the body to its end; returns the whole request.
  const Recorded& readBody();
  // Waits for the next request on the connection (for a gateway that keeps connections open)
  // and reads its head, as the gateway does before a script runs; false once the proxy has
  // closed the connection.
  bool readNextRequest();

  // False when the peer has gone.
  bool write(std::string_view bytes);
  // One byte per write, so that every byte travels in a segment of its own.
  void writeBytewise(std::string_view bytes);
  // Ends the connection with a reset instead of an orderly close (when the script returns).
  void reset();

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  boost::beast::flat_buffer& buffer() { return buffer_; }
  // Until the body is read: the parser holding the head (for a WebSocket accept, say).
  http::request_parser<http::empty_body>& headParser() { return *headParser_; }

  bool readHead();  // used by the gateway before the script runs

 private:
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  http::request_header<> head_;
  std::optional<http::request_parser<http::empty_body>> headParser_;
  std::optional<http::request_parser<http::buffer_body>> bodyParser_;
  std::size_t headFields_ = 0;
  Recorded recorded_;
  bool reported_ = false;
  std::function<void(const Recorded&)> record_;

 public:
  // Hands the request to the record once (at its end, or when the connection ends).
  void report();
};

class ScriptedGateway {
 public:
  using Script = std::function<void(GatewaySide&)>;

  explicit ScriptedGateway(Script script);
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  unsigned short port() const { return listener_.port(); }
  std::string url() const { return listener_.url(); }

  // Requests the scripts saw (health probes not included), with what was read of them.
  std::vector<Recorded> received();
  // How many connections reached a script.
  int scripted();

  // Scripts for the common answers.
  static Script answer(unsigned status, std::string body = {},
                       std::vector<std::pair<std::string, std::string>> fields = {});
  static Script answerRaw(std::string bytes);

 private:
  void serve(int connection);

  Script script_;
  std::mutex mutex_;
  std::vector<Recorded> received_;
  int scripted_ = 0;
  LoopbackListener listener_;  // last: its threads stop before the members they use go
};

}  // namespace orva::test
