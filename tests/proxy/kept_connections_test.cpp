// Gateway connections kept from one request to the next: reused after a reply that left them
// clean, never after one that did not, and closed on a switch or when idle.
//
// Each event loop of the program keeps its own connections, and the program deals the
// connections it accepts to its loops in turn, one loop per core. A test that asks whether a
// kept connection is taken again therefore sends the next request on one fresh connection per
// loop: one of them lands on the loop that kept it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http_client.hpp"
#include "net/local_server.hpp"
#include "proxy_fixture.hpp"

namespace orva::test {
namespace {

using net::loopCount;

class KeptConnections : public ProxyTest {
 protected:
  // The next request from every loop, each of which must be answered "second".
  static void sendFromEveryLoop(const std::string& target = "/api/v1/second") {
    for (unsigned i = 0; i < loopCount(); ++i) {
      SCOPED_TRACE(i);
      auto reply = send(port(), {"GET", target});
      EXPECT_EQ(reply.result_int(), 200);
      EXPECT_EQ(reply.body(), "second");
    }
  }
};

constexpr std::string_view kSecond = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";

// A gateway that answers every request on a connection until the proxy closes it:
// "/api/v1/first" with `first` (which may also decide that the connection ends), anything
// else with "second". It counts the connections that ended.
class KeepingGateway {
 public:
  using First = std::function<bool(GatewaySide&)>;
  explicit KeepingGateway(First first)
      : first_(std::move(first)), gateway_([this](GatewaySide& side) {
          do {
            if (side.head().target() == "/api/v1/first") {
              if (!first_(side)) break;
            } else {
              side.readBody();
              side.write(kSecond);
            }
          } while (side.readNextRequest());
          ++ended_;
        }) {}

  ScriptedGateway& scripted() { return gateway_; }
  int connections() { return gateway_.scripted(); }
  int ended() const { return ended_; }

 private:
  First first_;
  std::atomic<int> ended_{0};
  ScriptedGateway gateway_;
};

bool answerClean(GatewaySide& side) {
  side.readBody();
  side.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
  return true;
}

TEST_F(KeptConnections, CleanRepliesLeaveTheConnectionForTheNextRequests) {
  KeepingGateway gateway(answerClean);
  use(gateway.scripted());
  auto connection = harness().connect();
  for (const char* target : {"/api/v1/first", "/api/v1/second", "/api/v1/second"}) {
    SCOPED_TRACE(target);
    connection.write(requestText(port(), "GET", target));
    EXPECT_EQ(connection.readReply().result_int(), 200);
  }
  connection.write(requestText(port(), "HEAD", "/api/v1/second"));
  EXPECT_EQ(connection.readReply(true).result_int(), 200);
  EXPECT_EQ(gateway.connections(), 1);
  for (const auto& request : gateway.scripted().received()) EXPECT_FALSE(request.has("Connection"));

  // A request with a body goes on a connection of its own, which it asks to close: the
  // gateway may answer before reading it all.
  connection.write(requestText(port(), "POST", "/api/v1/second", {}, "{\"a\":1}"));
  EXPECT_EQ(connection.readReply().body(), "second");
  EXPECT_EQ(gateway.connections(), 2);
  EXPECT_EQ(gateway.scripted().received().back().field("Connection"), "close");

  // A request without a body that must not be sent twice never takes a kept connection (the
  // gateway might be closing it), but leaves its own one kept.
  connection.write(requestText(port(), "DELETE", "/api/v1/second"));
  EXPECT_EQ(connection.readReply().body(), "second");
  EXPECT_EQ(gateway.connections(), 3);
  EXPECT_FALSE(gateway.scripted().received().back().has("Connection"));
}

// The control for the table below: a clean reply's connection is taken again from one loop.
TEST_F(KeptConnections, TheNextRequestFromEveryLoopReachesTheKeptConnection) {
  KeepingGateway gateway(answerClean);
  use(gateway.scripted());
  EXPECT_EQ(send(port(), {"GET", "/api/v1/first"}).body(), "first");
  sendFromEveryLoop();
  EXPECT_EQ(gateway.connections(), static_cast<int>(loopCount()));
}

TEST_F(KeptConnections, RepliesThatLeaveTheConnectionOutOfStepAreNeverFollowedOnIt) {
  struct Case {
    const char* name;
    std::string request;
    KeepingGateway::First first;
  };
  const auto writes = [](std::string bytes) {
    return [bytes](GatewaySide& side) {
      side.readBody();
      side.write(bytes);
      return true;
    };
  };
  const Case cases[] = {
      {"the gateway asks to close", requestText(port(), "GET", "/api/v1/first"),
       writes("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok")},
      {"an HTTP/1.0 reply, even with keep-alive", requestText(port(), "GET", "/api/v1/first"),
       writes("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok")},
      {"bytes past the reply's end", requestText(port(), "GET", "/api/v1/first"),
       writes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok" + std::string(kSecond.substr(0, 38)) + "forged")},
      {"a broken chunk midway", requestText(port(), "GET", "/api/v1/first"),
       writes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\nzz\r\n")},
      {"an upgrade refused", requestText(port(), "GET", "/api/v1/first", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}}),
       writes("HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno")},
      // The body holds a whole request: read on this connection, it would be one more.
      {"a request body the gateway did not read",
       requestText(port(), "POST", "/api/v1/first", {}, "GET /api/v1/smuggled HTTP/1.1\r\nHost: g\r\n\r\n"),
       [](GatewaySide& side) {
         side.write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n");
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepingGateway gateway(c.first);
    use(gateway.scripted());
    sendRaw(port(), c.request);
    sendFromEveryLoop();
    // The first connection and one for each loop: none took the first one again.
    EXPECT_EQ(gateway.connections(), 1 + static_cast<int>(loopCount()));
  }
}

TEST_F(KeptConnections, AReplyThePageStoppedReadingIsNeverFollowedOnItsConnection) {
  std::promise<void> pageGone;
  auto gone = pageGone.get_future().share();
  KeepingGateway gateway([&](GatewaySide& side) {
    side.readBody();
    side.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n" + std::string(1000, 'x'));
    gone.wait();
    // More of the body, which the proxy passes on until it finds the page gone; a connection
    // kept in the middle of it would stay open, and this would go on.
    const std::string more(1 << 20, 'y');
    for (int i = 0; i < 100; ++i) side.write(more);
    return false;
  });
  use(gateway.scripted());
  {
    auto connection = harness().connect();
    connection.write(requestText(port(), "GET", "/api/v1/first"));
    connection.readReplyHead();
  }
  pageGone.set_value();
  EXPECT_TRUE(waitUntil([&] { return gateway.ended() == 1; }));
  sendFromEveryLoop();
  EXPECT_EQ(gateway.connections(), 1 + static_cast<int>(loopCount()));
}

TEST_F(KeptConnections, AKeptConnectionTheGatewayClosesUnderTheRequestIsReplacedQuietly) {
  // The gateway takes the second request and closes without a word, as a server whose idle
  // limit passed just then does; the request goes again on a new connection.
  std::atomic<int> dropped{0};
  KeepingGateway gateway([&](GatewaySide& side) {
    answerClean(side);
    if (side.readNextRequest()) ++dropped;
    return false;
  });
  harness().settleLog();
  const std::size_t logged = harness().linesWith("proxy error");
  use(gateway.scripted());
  auto connection = harness().connect();
  connection.write(requestText(port(), "GET", "/api/v1/first"));
  EXPECT_EQ(connection.readReply().body(), "first");
  connection.write(requestText(port(), "GET", "/api/v1/second"));
  auto reply = connection.readReply();
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(reply.body(), "second");
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(gateway.connections(), 2);
  // Nothing logged but the settling request's own line.
  harness().settleLog();
  EXPECT_EQ(harness().linesWith("proxy error"), logged + 1);
}

TEST_F(KeptConnections, ASwitchLeavesTheKeptConnectionsBehindAndClosesThem) {
  KeepingGateway first(answerClean);
  KeepingGateway second(answerClean);
  use(first.scripted());
  EXPECT_EQ(send(port(), {"GET", "/api/v1/first"}).body(), "first");
  use(second.scripted());
  EXPECT_EQ(send(port(), {"GET", "/api/v1/first"}).body(), "first");
  // Back to the first address: the connection kept before the switch is not taken again.
  use(first.scripted());
  sendFromEveryLoop();
  EXPECT_EQ(first.connections(), 1 + static_cast<int>(loopCount()));
  EXPECT_TRUE(waitUntil([&] { return first.ended() >= 1; }));
  use(second.scripted());
  EXPECT_TRUE(waitUntil([&] { return second.ended() == second.connections(); }));
}

TEST_F(KeptConnections, AnIdleKeptConnectionIsClosed) {
  KeepingGateway gateway(answerClean);
  use(gateway.scripted());
  EXPECT_EQ(send(port(), {"GET", "/api/v1/first"}).body(), "first");
  EXPECT_TRUE(waitUntil([&] { return gateway.ended() == 1; }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace orva::test
