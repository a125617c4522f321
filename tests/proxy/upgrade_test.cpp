// Upgrades through the proxy: a real WebSocket server and client, raw protocols, refusals.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <mutex>

#include "proxy_fixture.hpp"

namespace orva::test {
namespace {

namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// What the WebSocket end of the gateway saw last.
struct ServerView {
  // The server script holds this while it writes the fields below, and waitForEnds holds it while
  // it reads the count.
  std::mutex mutex;
  std::condition_variable changed;
  // Set only when a close handshake ended the connection; one that just drops leaves it as it was.
  std::optional<websocket::close_reason> closeReceived;
  std::string handshakeHost;
  // Counts connections that got past the handshake and then ended; a failed accept is not counted.
  int ended = 0;

  // Waits without a time limit. The count is a running total, and closeReceived is written before
  // it under the same lock, so the reason is ready once this returns.
  void waitForEnds(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended >= count; });
  }
};

// A WebSocket server behind the gateway address: "/api/v1/ws/echo" echoes every message with
// its kind, "/api/v1/ws/closes-first" closes with 4001 after the first message.
ScriptedGateway::Script websocketServer(ServerView& view) {
  // The script keeps a reference to the view, so the view must outlive the gateway; the tests
  // declare it first for that reason.
  return [&view](GatewaySide& side) {
    // The stream only borrows the socket, which stays with the gateway side.
    websocket::stream<tcp::socket&> ws{side.socket()};
    // The request head has already been read from the socket, so the handshake is accepted from
    // this parsed request instead of being read again.
    auto request = side.headParser().release();
    {
      // Stored before the accept is sent, so a client whose handshake has returned finds the host
      // already here.
      std::lock_guard lock(view.mutex);
      view.handshakeHost = std::string(request[http::field::host]);
    }
    error_code ec;
    ws.accept(request, ec);
    if (ec) return;
    // 4 << 20 is 4 MiB, four times the largest message sent in these tests.
    ws.read_message_max(4 << 20);
    boost::beast::flat_buffer message;
    for (;;) {
      ws.read(message, ec);
      if (ec) break;
      if (request.target() == "/api/v1/ws/closes-first") {
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(4001), "server done"), ec);
        // Read until the client's answering close frame arrives.
        while (!ec) ws.read(message, ec);
        break;
      }
      // got_text gives the kind of the message just read, so a binary message goes back as binary.
      ws.text(ws.got_text());
      ws.write(message.data(), ec);
      // A read appends to the buffer; without this the next echo would begin with the previous
      // message again.
      message.consume(message.size());
      if (ec) break;
    }
    std::lock_guard lock(view.mutex);
    // A dropped connection gives another error and has no close reason to record.
    if (ec == websocket::error::closed) view.closeReceived = ws.reason();
    ++view.ended;
    view.changed.notify_all();
  };
}

class Upgrades : public ProxyTest {
 protected:
  // Uses the overloads that throw, so a failed connect or handshake ends the test at once.
  void open(websocket::stream<tcp::socket>& ws, const std::string& target) {
    ws.next_layer().connect({boost::asio::ip::make_address_v4("127.0.0.1"), port()});
    ws.read_message_max(4 << 20);
    ws.handshake("127.0.0.1:" + std::to_string(port()), target);
  }
  // Never run: the tests use blocking calls only, and the sockets just need a context to belong
  // to.
  boost::asio::io_context io_;
};

TEST_F(Upgrades, WebSocketMessagesOfEveryKindTravelBothWays) {
  ServerView view;
  ScriptedGateway gateway(websocketServer(view));
  use(gateway);
  websocket::stream<tcp::socket> ws{io_};
  open(ws, "/api/v1/ws/echo");
  // The client's handshake named the proxy's port, so finding the gateway's port here shows that
  // the Host was rewritten on the way.
  EXPECT_EQ(view.handshakeHost, "127.0.0.1:" + std::to_string(gateway.port()));

  std::string large(1 << 20, '\0');
  // 7 and 256 share no factor, so all 256 values occur before the pattern repeats: 0, 7, 14 up to
  // 252, then 3. Lost or swapped pieces change the content unless they line up with that period.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7) % 256);
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  // The payloads with arbitrary bytes go as binary, since a text message must be valid UTF-8. The
  // sizes run from empty to 1 MiB.
  const std::pair<bool, std::string> messages[] = {
      {true, "{\"type\":\"hello\"}"}, {false, allBytes}, {false, large}, {true, ""}, {true, std::string(70000, 'z')}};
  for (const auto& [text, payload] : messages) {
    SCOPED_TRACE(std::to_string(payload.size()) + (text ? " text" : " binary"));
    ws.text(text);
    ws.write(boost::asio::buffer(payload));
    boost::beast::flat_buffer echoed;
    ws.read(echoed);
    EXPECT_EQ(ws.got_text(), text);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print up to 1 MiB of payload.
    EXPECT_TRUE(boost::beast::buffers_to_string(echoed.data()) == payload);
  }

  // A ping is answered by the server's pong, which arrives ahead of the next echo.
  std::vector<std::string> pongs;
  // The callback runs only inside a read on this stream, not at the moment the pong arrives.
  ws.control_callback([&](websocket::frame_type kind, std::string_view payload) {
    if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
  });
  ws.ping("are you there");
  // The read below returns only for a message, so one is sent after the ping to have something to
  // wait for.
  ws.write(boost::asio::buffer(std::string("after ping")));
  boost::beast::flat_buffer echoed;
  ws.read(echoed);
  EXPECT_EQ(pongs, std::vector<std::string>{"are you there"});

  ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "client done"));
  // The server notes the reason on its own side, possibly after the client's close has returned,
  // so wait before looking at the view.
  view.waitForEnds(1);
  // Asserted, because the lines below dereference it.
  ASSERT_TRUE(view.closeReceived);
  EXPECT_EQ(view.closeReceived->code, 4000);
  EXPECT_EQ(view.closeReceived->reason, "client done");
}

TEST_F(Upgrades, ServerClosingFirstReachesTheClientWithItsCode) {
  ServerView view;
  ScriptedGateway gateway(websocketServer(view));
  use(gateway);
  websocket::stream<tcp::socket> ws{io_};
  open(ws, "/api/v1/ws/closes-first");
  // The server closes only after it has received a message.
  ws.write(boost::asio::buffer(std::string("first")));
  boost::beast::flat_buffer message;
  error_code ec;
  ws.read(message, ec);
  // A close frame from the other side shows up as this error on the read, and the stream then
  // holds its code and reason.
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws.reason().code, 4001);
  EXPECT_EQ(ws.reason().reason, "server done");
  // The script still writes to the view after the client has its answer, so the test must not
  // leave before that.
  view.waitForEnds(1);
}

TEST_F(Upgrades, BytesSentAheadOnEitherSideAreForwardedFirst) {
  ScriptedGateway gateway([](GatewaySide& side) {
    // The 101 and the first tunnel bytes in one write; then an echo of whatever arrives.
    side.write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: x-raw/1\r\n\r\ngateway-first|");
    // Tunnel bytes that were read along with the request head wait here and will not come from the
    // socket again. If they arrive later, the buffer is empty and the loop below picks them up.
    auto& buffer = side.buffer();
    if (buffer.size() > 0) {
      side.write("echo:" + std::string(static_cast<const char*>(buffer.data().data()), buffer.size()));
      buffer.consume(buffer.size());
    }
    char piece[4096];
    error_code ec;
    for (;;) {
      const auto n = side.socket().read_some(boost::asio::buffer(piece), ec);
      if (ec) break;
      side.write("echo:" + std::string(piece, n));
    }
  });
  use(gateway);
  auto c = harness().connect();
  // The client does not wait for the 101 before its first tunnel bytes.
  c.write(requestText(port(), "GET", "/api/v1/tunnel", {{"Connection", "Upgrade"}, {"Upgrade", "x-raw/1"}}) +
          "client-first");
  const auto& head = c.readReplyHead();
  EXPECT_EQ(head.result_int(), 101);
  EXPECT_EQ(head[http::field::upgrade], "x-raw/1");
  EXPECT_EQ(head[http::field::connection], "Upgrade");
  // What came in together with the 101 is taken first; from here on the socket is read directly,
  // so nothing between the two is skipped.
  std::string seen = c.takeBuffered();
  // Keeps all that was read, because the wanted text may be split over several reads. Returns
  // without reading if it is already there, and throws if the connection ends first.
  auto readUntil = [&](const std::string& wanted) {
    while (seen.find(wanted) == std::string::npos) {
      char piece[4096];
      const auto n = c.socket().read_some(boost::asio::buffer(piece));
      seen.append(piece, n);
    }
  };
  readUntil("echo:client-first");
  // Checks the order too: the gateway's early bytes must come before the first echo.
  EXPECT_TRUE(seen.starts_with("gateway-first|")) << seen;
  c.write("more");
  readUntil("echo:more");
}

TEST_F(Upgrades, RefusedOrMismatchedUpgrades) {
  ScriptedGateway gateway([](GatewaySide& side) {
    const std::string target(side.head().target());
    if (target == "/api/v1/ws/refused") {
      // The body is exactly the 21 bytes announced. The close asked for here concerns the
      // gateway's connection.
      side.write("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nConnection: close\r\n"
                 "Content-Length: 21\r\n\r\n{\"error\":\"forbidden\"}");
    } else if (target == "/api/v1/ws/other-protocol") {
      side.write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n");
    } else if (target == "/api/v1/ws/unasked") {
      side.write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
    } else {
      side.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain");
    }
  });
  use(gateway);
  const Fields asks = {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  {
    SCOPED_TRACE("refused: the refusal is relayed and the connection serves on");
    auto c = harness().connect();
    c.write(requestText(port(), "GET", "/api/v1/ws/refused", asks));
    auto reply = c.readReply();
    EXPECT_EQ(reply.result_int(), 403);
    EXPECT_EQ(reply.body(), "{\"error\":\"forbidden\"}");
    // Sent on the same client connection, which must have survived the gateway's "Connection:
    // close".
    c.write(requestText(port(), "GET", "/api/v1/next"));
    EXPECT_EQ(c.readReply().body(), "plain");
  }
  // The first quoted name is the protocol the gateway switched to, the second the one the client
  // asked for, which is empty when it sent no Upgrade field.
  const std::pair<const char*, std::string> mismatches[] = {
      {"/api/v1/ws/other-protocol", "backend tried to switch protocol \"h2c\" when \"websocket\" was requested"},
      {"/api/v1/ws/unasked", "backend tried to switch protocol \"websocket\" when \"\" was requested"},
  };
  for (const auto& [target, message] : mismatches) {
    SCOPED_TRACE(target);
    auto c = harness().connect();
    // The target is a plain character pointer; making one side a std::string compares the text and
    // not the addresses.
    c.write(requestText(port(), "GET", target, target == std::string("/api/v1/ws/unasked") ? Fields{} : asks));
    auto reply = c.readReply();
    EXPECT_EQ(reply.result_int(), 502);
    EXPECT_EQ(reply.body(), "");
    // The cause goes to the program's log only; the client gets a 502 with an empty body.
    EXPECT_TRUE(harness().process().waitForLine("http: proxy error: " + message));
  }
}

TEST_F(Upgrades, NothingStaysOpenAfterFailedUpgradesTunnelsAndAbortedBodies) {
  ServerView view;
  ScriptedGateway websockets(websocketServer(view));
  ScriptedGateway failing([](GatewaySide& side) {
    const std::string target(side.head().target());
    if (target == "/api/v1/ws/other-protocol") {
      side.write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n");
    } else if (target == "/api/v1/ws/refused") {
      side.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    } else if (target == "/api/v1/tunnel-reset") {
      side.write("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
      // The tunnel is already agreed when the connection is reset, so this breaks an open tunnel
      // and not a handshake.
      side.reset();
    } else {
      // Announces 100 bytes but sends 5, so the body is cut off when the connection ends.
      side.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    }
  });
  // Each connection ends after its reply, so that every one can be read to its close.
  const Fields asks = {{"Connection", "Upgrade, close"}, {"Upgrade", "websocket"}};
  use(failing);
  harness().settleLog();
  // Counted with the failing gateway in use, the same setting that is restored before the final
  // count.
  const std::size_t baseline = harness().openDescriptors();
  // Ten rounds of four targets make 40 connections, so even one descriptor kept by a single
  // failing case would add up to ten.
  for (int round = 0; round < 10; ++round) {
    for (const char* target : {"/api/v1/ws/other-protocol", "/api/v1/ws/refused", "/api/v1/tunnel-reset",
                               "/api/v1/download/aborted"}) {
      auto c = harness().connect();
      c.write(requestText(port(), "GET", target, asks));
      c.readToClose();
    }
  }
  use(websockets);
  for (int round = 0; round < 10; ++round) {
    websocket::stream<tcp::socket> ws{io_};
    open(ws, "/api/v1/ws/echo");
    ws.write(boost::asio::buffer(std::string("x")));
    boost::beast::flat_buffer echoed;
    ws.read(echoed);
    ws.next_layer().close();  // gone without a close frame
  }
  use(failing);
  // Descriptors may be released a little after the clients are gone, so the count is waited for
  // and not read once.
  EXPECT_LE(harness().waitForDescriptorsAtMost(baseline), baseline);
}

}  // namespace
}  // namespace orva::test
