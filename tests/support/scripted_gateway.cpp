/*
 * Plays the server end of each accepted connection: the head is parsed first, then the test's
 * script reads the body and writes raw bytes back. A head-only parser handles the head and is
 * moved into a buffer-body parser at the first body read, both drawing on one buffer so that bytes
 * read ahead are kept. What is read gathers in one record per request, handed over at most once.
 * Connections run on threads of their own, so the shared list and the counter are guarded by a
 * mutex.
 */
#include "scripted_gateway.hpp"

#include <unistd.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>

#include <iterator>
#include <sstream>

namespace orva::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::vector<std::string> Recorded::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : fields)
    if (boost::beast::iequals(n, name)) out.push_back(v);
  return out;
}

std::string Recorded::field(std::string_view name) const {
  auto all = values(name);
  return all.empty() ? std::string{} : all.front();
}

GatewaySide::GatewaySide(tcp::socket socket, std::function<void(const Recorded&)> record)
    : socket_(std::move(socket)), record_(std::move(record)) {}

bool GatewaySide::readHead() {
  headParser_.emplace();
  headParser_->header_limit(1 << 20);
  headParser_->body_limit(boost::none);
  error_code ec;
  http::read_header(socket_, buffer_, *headParser_, ec);
  if (ec) return false;
  const auto& head = headParser_->get();
  head_ = head.base();
  recorded_.method = head.method_string();
  recorded_.target = head.target();
  recorded_.chunked = head.chunked();
  for (const auto& field : head) recorded_.fields.emplace_back(field.name_string(), field.value());
  // Marks where the head's fields end, since the parser adds trailers to the same container.
  headFields_ = recorded_.fields.size();
  return true;
}

std::optional<std::string> GatewaySide::readBodyPiece() {
  if (!bodyParser_) {
    bodyParser_.emplace(std::move(*headParser_));
    bodyParser_->body_limit(boost::none);
  }
  auto& parser = *bodyParser_;
  char piece[16 * 1024];
  for (;;) {
    if (parser.is_done()) {
      const auto& all = parser.get();
      auto it = all.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(headFields_));
      for (; it != all.end(); ++it) recorded_.trailers.emplace_back(it->name_string(), it->value());
      // Moving the mark to the end keeps a repeated call from recording trailers twice: with 3
      // head fields and 1 trailer it goes from 3 to 4, and the next call starts at the end.
      headFields_ = static_cast<std::size_t>(std::distance(all.begin(), all.end()));
      report();
      return std::nullopt;
    }
    parser.get().body().data = piece;
    parser.get().body().size = sizeof piece;
    error_code ec;
    http::read_some(socket_, buffer_, parser, ec);
    // This only says that the piece buffer is full, which is normal for a body longer than 16 KiB.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      // A broken body is recorded as far as it came, and the caller sees the same nullopt as at a
      // proper end.
      report();
      return std::nullopt;
    }
    // The parser leaves the unused room in size; nothing used means only chunk framing was read,
    // so the loop goes on.
    const std::size_t got = sizeof piece - parser.get().body().size;
    if (got > 0) {
      std::string bytes(piece, got);
      recorded_.body += bytes;
      return bytes;
    }
  }
}

// Includes pieces already taken singly. The reference is to the live record, which readNextRequest
// clears.
const Recorded& GatewaySide::readBody() {
  while (readBodyPiece()) {
  }
  return recorded_;
}

bool GatewaySide::readNextRequest() {
  // Must come before the record is cleared, or a request whose body was not read to its end would
  // be lost.
  report();
  bodyParser_.reset();
  recorded_ = {};
  // No request came: nothing is left to report when the script ends.
  reported_ = true;
  if (!readHead()) return false;
  reported_ = false;
  if (headParser_->is_done()) report();
  return true;
}

void GatewaySide::report() {
  if (reported_) return;
  reported_ = true;
  record_(recorded_);
}

bool GatewaySide::write(std::string_view bytes) {
  error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

void GatewaySide::writeBytewise(std::string_view bytes) {
  error_code ec;
  // Without this the kernel may join small writes into one segment.
  socket_.set_option(tcp::no_delay(true), ec);
  for (char c : bytes) {
    asio::write(socket_, asio::buffer(&c, 1), ec);
    if (ec) return;
  }
}

void GatewaySide::reset() {
  error_code ec;
  // The option belongs to the connection itself, so it still holds when the listener closes its
  // own descriptor.
  socket_.set_option(asio::socket_base::linger(true, 0), ec);
  socket_.close(ec);
}

ScriptedGateway::ScriptedGateway(Script script)
    : script_(std::move(script)), listener_([this](int connection) { serve(connection); }) {}

void ScriptedGateway::serve(int connection) {
  // The script's socket is a second descriptor of the connection: the listener keeps the first,
  // to shut it down at the teardown and close it when the script is done.
  boost::asio::io_context io;
  GatewaySide side{tcp::socket{io, tcp::v4(), ::dup(connection)}, [this](const Recorded& request) {
                     std::lock_guard lock(mutex_);
                     received_.push_back(request);
                   }};
  if (!side.readHead()) return;
  // Returns before anything is counted or reported, so probes stay out of both results.
  if (side.head().method() == http::verb::get && side.head().target() == "/api/v1/health") {
    side.write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n");
    return;
  }
  // A request without a body is visible to the test even while its script stalls.
  if (side.headParser().is_done()) side.report();
  {
    std::lock_guard lock(mutex_);
    ++scripted_;
  }
  script_(side);
  side.report();
}

std::vector<Recorded> ScriptedGateway::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

int ScriptedGateway::scripted() {
  std::lock_guard lock(mutex_);
  return scripted_;
}

ScriptedGateway::Script ScriptedGateway::answer(unsigned status, std::string body,
                                                std::vector<std::pair<std::string, std::string>> fields) {
  // Captures copies, because the script outlives this call and runs again for each connection.
  return [=](GatewaySide& side) {
    side.readBody();
    http::response<http::string_body> reply{static_cast<http::status>(status), 11};
    for (const auto& [name, value] : fields) reply.insert(name, value);
    reply.body() = body;
    // For HEAD no length is computed; only one given in the fields is sent.
    if (side.head().method() != http::verb::head) reply.prepare_payload();
    std::ostringstream text;
    text << reply;
    side.write(text.str());
  };
}

ScriptedGateway::Script ScriptedGateway::answerRaw(std::string bytes) {
  return [bytes = std::move(bytes)](GatewaySide& side) {
    side.readBody();
    side.write(bytes);
  };
}

}  // namespace orva::test
