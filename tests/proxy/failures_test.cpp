// When the gateway address, the gateway or the page fails: the reply, the log, and no leaks.
#include <gtest/gtest.h>

#include <future>

#include "http_client.hpp"
#include "proxy_fixture.hpp"

namespace orva::test {
namespace {

// Tests that judge the log run their client calls inside linesDuring, which compares the program's
// output before and after the action. What an earlier test or a gateway switch wrote before that
// point is therefore not counted.
class Failures : public ProxyTest {
 protected:
  // The log lines the program wrote while `action` ran, without their date (the harness's
  // settling line left out).
  template <class Action>
  std::vector<std::string> linesDuring(Action action) {
    // Only the count is kept: lines after this index are the ones the action caused.
    const auto before = harness().process().lines().size();
    action();
    // Settling has to come before the second snapshot, because it ends the log with the line that
    // is popped below.
    harness().settleLog();
    auto all = harness().process().lines();
    std::vector<std::string> added;
    for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it) {
      const std::string text = withoutLogPrefix(*it);
      // A line that withoutLogPrefix returns unchanged had no log prefix, so it is skipped.
      if (text != *it) added.push_back(text);  // the program's log, not its children's output
    }
    // The settling line alone makes the list non-empty. If even that is missing, the test fails
    // here, and the guard below keeps pop_back off an empty vector, which would be undefined.
    EXPECT_FALSE(added.empty());
    if (!added.empty()) added.pop_back();
    return added;
  }
};

TEST_F(Failures, GatewayAddressThatDoesNotParse) {
  // Three ways to be unparsable: a space in the host, a letter in the port, and an IPv6 bracket
  // that is never closed.
  for (const std::string address : {"http://gate way:9080", "http://127.0.0.1:90x0", "http://[::1"}) {
    SCOPED_TRACE(address);
    harness().switchGateway(address);
    auto lines = linesDuring([&] {
      auto reply = send(port(), {"GET", "/api/v1/streamers"});
      EXPECT_EQ(reply.result_int(), 502);
      // This 502 carries a text body, unlike the empty 502 of a failed connection, and it leaves
      // no log line.
      EXPECT_EQ(reply.body(), "Invalid Gateway URL\n");
      EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
      EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff");
    });
    EXPECT_TRUE(lines.empty());
  }
}

TEST_F(Failures, EmptyGatewayAddressFailsLikeAnUnreachableGateway) {
  // The slashes are stripped down to nothing, as the echoed empty gateway shows. An empty address
  // has no scheme, so the next request fails in the transport with an empty 502 and one log line,
  // not with the "Invalid Gateway URL" reply.
  Call call{"POST", "/api/local/set-gateway", {}, "{\"gateway\":\"///\"}"};
  EXPECT_EQ(send(port(), call).body(), "{\"gateway\":\"\",\"healthy\":false}\n");
  auto lines = linesDuring([&] {
    auto reply = send(port(), {"GET", "/api/v1/streamers"});
    EXPECT_EQ(reply.result_int(), 502);
    EXPECT_EQ(reply.body(), "");
  });
  EXPECT_EQ(lines, std::vector<std::string>{"http: proxy error: unsupported protocol scheme \"\""});
}

TEST_F(Failures, RefusingGatewayFailsEachRequestAtOnceWithOneLine) {
  RefusingPort refusing;
  harness().switchGateway(refusing.url());
  auto lines = linesDuring([&] {
    // One client connection carries the three requests, so each 502 must be framed completely and
    // leave the connection open for the next.
    auto c = harness().connect();
    for (const char* method : {"GET", "POST", "HEAD"}) {
      SCOPED_TRACE(method);
      c.write(requestText(port(), method, "/api/v1/streamers", {}, method == std::string("POST") ? "{}" : ""));
      auto reply = c.readReply(method == std::string("HEAD"));
      EXPECT_EQ(reply.result_int(), 502);
      EXPECT_EQ(reply.body(), "");
      EXPECT_EQ(reply[http::field::content_length], "0");
    }
  });
  const std::string expected = "http: proxy error: dial tcp 127.0.0.1:" + std::to_string(refusing.port()) +
                               ": connect: connection refused";
  // Three requests give exactly three equal lines. A silent retry that logged, or a method that
  // failed quietly, would change the count.
  EXPECT_EQ(lines, std::vector<std::string>(3, expected));
}

TEST_F(Failures, GatewayThatClosesWithoutAnswering) {
  // The script takes the request and returns without writing, so the proxy meets the end of the
  // stream where a status line should be.
  ScriptedGateway gateway([](GatewaySide& side) { side.readBody(); });
  use(gateway);
  auto lines = linesDuring([&] { EXPECT_EQ(send(port(), {"GET", "/api/v1/x"}).result_int(), 502); });
  EXPECT_EQ(lines, std::vector<std::string>{"http: proxy error: EOF"});
}

TEST_F(Failures, ReplyBodyBreakingMidwayAbortsTheClientConnection) {
  struct Case {
    const char* name;
    std::string head;
    std::string part;
    bool reset;
    std::string logged;
  };
  const Case cases[] = {
      {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "only ten b", false, "unexpected EOF"},
      {"chunked without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n", false,
       "unexpected EOF"},
      {"reset", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "partial", true, "connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A promise can be fulfilled once, so each case needs a fresh one.
    std::promise<void> partSeen;
    ScriptedGateway gateway([&](GatewaySide& side) {
      side.readBody();
      side.write(c.head + c.part);
      // The part is through before the break, so that the break is what the proxy reads next.
      partSeen.get_future().wait();
      if (c.reset) side.reset();
    });
    use(gateway);
    auto lines = linesDuring([&] {
      auto connection = harness().connect();
      connection.write(requestText(port(), "GET", "/api/v1/download/pkg"));
      // The 200 has already reached the client here, so the later failure can no longer become a
      // 502. Breaking off the connection is the one signal left.
      connection.readReplyHead();
      // Receiving a piece proves that the part went through the proxy. With value_or the test
      // carries on even when no piece came, so the promise is still fulfilled and the gateway
      // script does not wait forever.
      std::string body = connection.readBodyPiece().value_or("");
      partSeen.set_value();
      while (auto piece = connection.readBodyPiece()) body += *piece;
      // The client sees the body without chunk framing: "5\r\nhello\r\n" arrives as "hello". The
      // other parts are plain bytes, such as 10 of the announced 1000.
      EXPECT_EQ(body, c.part.find("hello") != std::string::npos ? "hello" : c.part);
      EXPECT_FALSE(connection.replyDone());
      // Both errors tell the client that the body is incomplete. Which one it sees depends on
      // whether the connection ends with a close or a reset.
      EXPECT_TRUE(connection.lastError() == http::error::partial_message ||
                  connection.lastError() == boost::asio::error::connection_reset)
          << connection.lastError().message();
    });
    EXPECT_EQ(lines, std::vector<std::string>{"httputil: ReverseProxy read error during body copy: " + c.logged});
  }
}

TEST_F(Failures, PageGoingAwayMidReplyIsQuietAndLeavesNothingOpen) {
  // Taken before the client connects, so returning to this count means that the client's and the
  // gateway's sockets are both closed.
  const std::size_t baseline = harness().openDescriptors();
  std::promise<void> pageGone;
  auto gone = pageGone.get_future().share();
  ScriptedGateway gateway([&](GatewaySide& side) {
    side.readBody();
    side.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(64 * 1024, 'x'));
    gone.wait();
    const std::string more(1 << 20, 'y');
    // 100 pieces of 1 MiB are 104,857,600 bytes, far more than socket buffers usually hold, so the
    // gateway is still writing when the proxy drops the connection.
    for (int i = 0; i < 100; ++i) side.write(more);  // fails once the proxy lets go
  });
  use(gateway);
  auto lines = linesDuring([&] {
    {
      // The inner block ends the connection's life, which is how the page goes away. That must
      // happen before pageGone lets the gateway write on.
      auto c = harness().connect();
      c.write(requestText(port(), "GET", "/api/v1/sessions/recording?id=1"));
      c.readReplyHead();
      EXPECT_TRUE(c.readBodyPiece().has_value());
    }
    pageGone.set_value();
    EXPECT_LE(harness().waitForDescriptorsAtMost(baseline), baseline);
  });
  EXPECT_TRUE(lines.empty());
}

TEST_F(Failures, PageGoingAwayMidRequestBodyIsQuiet) {
  const std::size_t baseline = harness().openDescriptors();
  std::promise<void> pieceSeen;
  ScriptedGateway gateway([&](GatewaySide& side) {
    // The signal follows the first piece, so the request is known to be under way at the gateway
    // before the client leaves.
    side.readBodyPiece();
    pieceSeen.set_value();
    side.readBody();
  });
  use(gateway);
  auto lines = linesDuring([&] {
    {
      auto c = harness().connect();
      // 100000 bytes are announced and 4 are sent, so the body is unfinished when the connection
      // closes.
      c.write(requestText(port(), "POST", "/api/v1/upload", {{"Content-Length", "100000"}}) + "part");
      awaitStep(pieceSeen.get_future(), "the first piece at the gateway");
    }
    EXPECT_LE(harness().waitForDescriptorsAtMost(baseline), baseline);
  });
  EXPECT_TRUE(lines.empty());
  // The gateway's record holds just the 4 bytes that were sent: nothing was padded to reach the
  // announced length.
  EXPECT_EQ(gateway.received().at(0).body, "part");
}

// Bodies whose end this server and the gateway could see differently are never forwarded.
TEST_F(Failures, AmbiguousBodyFramingIsRefusedAndTheConnectionClosed) {
  // Were a request forwarded, the client would get this 200 in place of the expected 400.
  ScriptedGateway gateway(ScriptedGateway::answer(200, "should not be reached"));
  use(gateway);
  const std::pair<const char*, Fields> cases[] = {
      {"length then chunked", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}},
      {"chunked then length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}},
      {"two lengths", {{"Content-Length", "5"}, {"Content-Length", "6"}}},
      {"chunked twice", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}},
      {"gzip then chunked", {{"Transfer-Encoding", "gzip, chunked"}}},
      {"chunked then gzip", {{"Transfer-Encoding", "chunked, gzip"}}},
      {"identity", {{"Transfer-Encoding", "identity"}}},
      {"split codings", {{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}},
  };
  for (const auto& [name, fields] : cases) {
    SCOPED_TRACE(name);
    auto c = harness().connect();
    // The head alone: whatever body follows must never be read as a request of its own.
    c.write(requestText(port(), "POST", "/api/v1/users/create", fields));
    auto reply = c.readReply();
    EXPECT_EQ(reply.result_int(), 400);
    EXPECT_TRUE(c.closedByServer());
  }
  // Checked after the loop, so one forwarded case out of the eight is enough to fail the test.
  EXPECT_EQ(gateway.scripted(), 0);
}

}  // namespace
}  // namespace orva::test
