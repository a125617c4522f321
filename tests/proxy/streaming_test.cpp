// Bodies stream both ways: nothing waits for a whole body, and a gibibyte passes in little memory.
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "proxy_fixture.hpp"

namespace orva::test {
namespace {

class Streaming : public ProxyTest {};

// Each piece is sent only once the one before has arrived on the other side, so that the
// proxy has to pass every piece on by itself, not together with the head or the next piece.
TEST_F(Streaming, RequestBodyOfUnknownLengthReachesTheGatewayAsItIsSent) {
  std::promise<void> headArrived;
  std::promise<std::string> firstPiece;
  ScriptedGateway gateway([&](GatewaySide& side) {
    headArrived.set_value();
    firstPiece.set_value(side.readBodyPiece().value_or(""));
    const auto& request = side.readBody();
    side.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body);
  });
  use(gateway);
  auto c = harness().connect();
  c.write(requestText(port(), "POST", "/api/v1/upload",
                      {{"Transfer-Encoding", "chunked"}, {"Trailer", "X-Checksum"}, {"Te", "trailers"}}));
  awaitStep(headArrived.get_future(), "the request head at the gateway");
  c.write("5\r\nfirst\r\n");
  auto first = firstPiece.get_future();
  awaitStep(first, "the first piece at the gateway");
  EXPECT_EQ(first.get(), "first");
  c.write("6\r\n-then-\r\n4\r\nlast\r\n0\r\nX-Checksum: 42\r\n\r\n");
  auto reply = c.readReply();
  EXPECT_EQ(reply.body(), "first-then-last");

  const auto received = gateway.received().at(0);
  EXPECT_TRUE(received.chunked);
  EXPECT_FALSE(received.has("Content-Length"));
  EXPECT_EQ(received.field("Trailer"), "X-Checksum");
  const std::vector<std::pair<std::string, std::string>> trailers = {{"X-Checksum", "42"}};
  EXPECT_EQ(received.trailers, trailers);
  EXPECT_TRUE(reply.keep_alive());
}

TEST_F(Streaming, ServerSentEventsArriveBeforeTheGatewayFinishes) {
  struct Case {
    const char* name;
    std::string head;  // the reply head as the gateway writes it
    std::string first, second, end;
  };
  const Case cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
       "d\r\ndata: first\n\n\r\n", "e\r\ndata: second\n\n\r\n", "0\r\n\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n\r\n", "data: first\n\n",
       "data: second\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> headSeen;
    std::promise<void> firstSeen;
    ScriptedGateway gateway([&](GatewaySide& side) {
      side.write(c.head);
      headSeen.get_future().wait();
      side.write(c.first);
      firstSeen.get_future().wait();
      side.write(c.second + c.end);
    });
    use(gateway);
    auto connection = harness().connect();
    connection.write(requestText(port(), "GET", "/api/v1/events", {{"Accept", "text/event-stream"}}));
    const auto& head = connection.readReplyHead();
    EXPECT_EQ(head[http::field::transfer_encoding], "chunked");
    headSeen.set_value();
    EXPECT_EQ(connection.readBodyPiece(), "data: first\n\n");
    firstSeen.set_value();
    std::string rest;
    while (auto piece = connection.readBodyPiece()) rest += *piece;
    EXPECT_EQ(rest, "data: second\n\n");
    EXPECT_TRUE(connection.replyDone());
  }
}

TEST_F(Streaming, ReplyTrailersArePassedOn) {
  ScriptedGateway gateway(ScriptedGateway::answerRaw(
      "HTTP/1.1 200 OK\r\nTrailer: X-Sum\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\nbody\r\n0\r\nX-Sum: 1234\r\n\r\n"));
  use(gateway);
  auto c = harness().connect();
  c.write(requestText(port(), "GET", "/api/v1/sessions/recording?id=1", {{"Te", "trailers"}}));
  auto reply = c.readReply();
  EXPECT_EQ(reply.body(), "body");
  EXPECT_EQ(reply["Trailer"], "X-Sum");
  EXPECT_EQ(reply["X-Sum"], "1234");  // the parser adds trailer fields to the message
}

TEST_F(Streaming, Http10ClientGetsABodyOfUnknownLengthUntilClose) {
  ScriptedGateway gateway(ScriptedGateway::answerRaw(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"));
  use(gateway);
  auto c = harness().connect();
  c.write("GET /api/v1/audit-logs HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
  const std::string all = c.readToClose();
  const auto split = all.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(all.substr(split + 4), "abcdef");
  EXPECT_EQ(all.find("chunked"), std::string::npos);
}

TEST_F(Streaming, GibibyteReplyPassesInBoundedMemory) {
  constexpr std::uint64_t kTotal = 1ull << 30;
  constexpr std::size_t kBlock = 1 << 20;
  // A block whose length is prime to its pattern, so that a piece out of place shows.
  static const std::string block = [] {
    std::string b(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) b[i] = static_cast<char>(i % 251);
    return b;
  }();
  ScriptedGateway gateway([&](GatewaySide& side) {
    side.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(kTotal) + "\r\n\r\n");
    for (std::uint64_t sent = 0; sent < kTotal; sent += kBlock) side.write(block);
  });
  use(gateway);
  const long before = harness().residentKiB();
  auto c = harness().connect();
  c.write(requestText(port(), "GET", "/api/v1/sessions/recording?id=big"));
  const auto& head = c.readReplyHead();
  EXPECT_EQ(head[http::field::content_length], std::to_string(kTotal));
  bool intact = true;
  const std::uint64_t received = c.drainBody([&](std::uint64_t offset, const std::string& piece) {
    std::size_t at = offset % kBlock;
    std::size_t done = 0;
    while (done < piece.size() && intact) {
      const std::size_t n = std::min(piece.size() - done, kBlock - at);
      intact = std::memcmp(piece.data() + done, block.data() + at, n) == 0;
      done += n;
      at = 0;
    }
  });
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(intact);
  const long peak = harness().peakResidentKiB();
  RecordProperty("peak_rss_kib", std::to_string(peak));
  EXPECT_GT(peak, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow memory alone is more
  EXPECT_LT(peak, 64 * 1024);
#endif
  // Most of that is the program's libraries; the relay itself adds a few buffers at most.
  // AddressSanitizer holds freed memory back in its quarantine before reuse, so there the
  // small allocations made for each piece add up to some megabytes; a gibibyte held is still
  // far beyond either bound.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak - before, 32 * 1024);
#else
  EXPECT_LT(peak - before, 8 * 1024);
#endif
}

}  // namespace
}  // namespace orva::test
