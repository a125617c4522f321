// What reaches the gateway and what comes back: request line, Host, header fields, replies.
#include <gtest/gtest.h>

#include <future>

#include "http_client.hpp"
#include "proxy_fixture.hpp"

namespace orva::test {
namespace {

// The class adds nothing to ProxyTest. Tests here set up a ScriptedGateway, point the program at
// it, and compare the gateway's record of received requests with what the client sent and got
// back.
class Forwarding : public ProxyTest {};

TEST_F(Forwarding, PathQueryAndHostOfTheGateway) {
  ScriptedGateway gateway(ScriptedGateway::answer(200, "[{\"id\":\"s1\"}]\n", {{"Content-Type", "application/json"}}));
  use(gateway);
  auto reply = send(port(), {"GET", "/api/v1/streamers?search=a%20b&x=1", {{"Authorization", "Bearer t0k"}}});
  EXPECT_EQ(reply.result_int(), 200);
  EXPECT_EQ(reply[http::field::content_type], "application/json");
  EXPECT_EQ(reply.body(), "[{\"id\":\"s1\"}]\n");
  auto received = gateway.received();
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/api/v1/streamers?search=a%20b&x=1");
  // Host must name the gateway, not the proxy's own port. Comparing the whole list of values also
  // catches a second Host field.
  EXPECT_EQ(received[0].values("Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(gateway.port())});
  EXPECT_EQ(received[0].field("Authorization"), "Bearer t0k");
}

// The base path goes in front of the request's path, and the base query in front of the request's
// query. "/gw?k=1" with "/api/v1/health?q=2" becomes "/gw/api/v1/health?k=1&q=2". Escapes stay as
// written: turning %2F into a slash would change which path is meant.
TEST_F(Forwarding, GatewayAddressWithBasePathAndQuery) {
  ScriptedGateway gateway(ScriptedGateway::answer(200, "ok"));
  struct Case {
    std::string suffix;
    std::string request;
    std::string expected;
  };
  const Case cases[] = {
      {"/gw", "/api/v1/streamers", "/gw/api/v1/streamers"},
      {"/gw?k=1", "/api/v1/health", "/gw/api/v1/health?k=1"},
      {"/gw?k=1", "/api/v1/health?q=2", "/gw/api/v1/health?k=1&q=2"},
      {"/g%20w", "/api/v1/files/a%2Fb", "/g%20w/api/v1/files/a%2Fb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix + " " + c.request);
    harness().switchGateway(gateway.url() + c.suffix);
    // The cases share one gateway whose record keeps growing, so each case checks that it added
    // exactly one request.
    const auto before = gateway.received().size();
    EXPECT_EQ(send(port(), {"GET", c.request}).result_int(), 200);
    auto received = gateway.received();
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().target, c.expected);
  }
}

TEST_F(Forwarding, EveryPathButTheRootAndLocalEndpointsReachesTheGateway) {
  ScriptedGateway gateway(ScriptedGateway::answer(200, "from gateway"));
  use(gateway);
  // "/api/local/unknown" and "/api/local/info/" are near misses: a local endpoint matches by its
  // exact path, and even a trailing slash sends the request to the gateway.
  for (const std::string target :
       {"/public/agent.msi", "/scripts/install.ps1", "/favicon.ico", "/index.html", "/api/local/unknown",
        "/api/local/info/", "/api/v1/download/pkg?os=linux"}) {
    SCOPED_TRACE(target);
    auto reply = send(port(), {"GET", target});
    EXPECT_EQ(reply.body(), "from gateway");
    ASSERT_FALSE(gateway.received().empty());
    EXPECT_EQ(gateway.received().back().target, target);
  }
  // The root page, even with a query, and the info endpoint are answered by the program itself, so
  // the gateway's count must stand still across both.
  const auto before = gateway.received().size();
  auto page = send(port(), {"GET", "/?gateway=x"});
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(send(port(), {"GET", "/api/local/info"}).result_int(), 200);
  EXPECT_EQ(gateway.received().size(), before);
}

// A request keeps the gateway it started with. The slow request is held at the first gateway while
// the address changes, a later request goes to the second, and then the slow one is released to
// finish where it began.
TEST_F(Forwarding, SwitchTakesEffectOnTheNextRequestButNotOnOneUnderWay) {
  std::promise<void> held;
  std::promise<void> release;
  auto released = release.get_future().share();
  ScriptedGateway first([&](GatewaySide& side) {
    // Only the slow path touches the promise. The script also serves "/api/v1/a", and fulfilling a
    // promise twice would throw.
    if (side.head().target() == "/api/v1/slow") {
      held.set_value();
      released.wait();
    }
    side.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
  });
  ScriptedGateway second(ScriptedGateway::answer(200, "second"));
  use(first);
  EXPECT_EQ(send(port(), {"GET", "/api/v1/a"}).body(), "first");

  // send returns only with the reply, which is held back, so it needs a thread of its own.
  auto slow = std::async(std::launch::async, [&] { return send(port(), {"GET", "/api/v1/slow"}).body(); });
  // Without this wait the switch could come before the slow request had picked its gateway, and it
  // might then go to the second one.
  awaitStep(held.get_future(), "the slow request at the first gateway");
  use(second);
  EXPECT_EQ(send(port(), {"GET", "/api/v1/b"}).body(), "second");
  release.set_value();
  EXPECT_EQ(slow.get(), "first");
  // One request, "/api/v1/b": the slow one was not sent again to the new gateway.
  EXPECT_EQ(second.received().size(), 1u);
}

TEST_F(Forwarding, GatewayRepliesPassUnchanged) {
  struct Case {
    unsigned status;
    std::string body;
    Fields fields;
  };
  const Case cases[] = {
      {401, "{\"error\":\"unauthorized\"}\n", {{"Content-Type", "application/json"}}},
      {403, "{\"error\":\"forbidden\"}\n", {{"Content-Type", "application/json"}}},
      {404, "404 page not found\n", {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}}},
      {500, "{\"error\":\"boom\"}", {}},  // no type of its own: none is added
      {201, "", {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"Location", "/api/v1/users/7"}}},
      {599, "odd", {{"X-Custom", "a  b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new gateway for each case keeps at(0) below pointing at this case's own request.
    ScriptedGateway gateway(ScriptedGateway::answer(c.status, c.body, c.fields));
    use(gateway);
    auto reply = send(port(), {"POST", "/api/v1/users/create", {{"Content-Type", "application/json"}}, "{\"name\":\"a\"}"});
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.body);
    // The fields are compared as an ordered list of pairs, not a map, so two Set-Cookie fields
    // must stay two and in order. Content-Length and Connection are left out because they concern
    // the connection to the client. Any other field the proxy added, such as a Date, would fail
    // the comparison.
    Fields got;
    for (const auto& f : reply)
      if (f.name() != http::field::content_length && f.name() != http::field::connection)
        got.emplace_back(f.name_string(), f.value());
    EXPECT_EQ(got, c.fields);
    EXPECT_EQ(gateway.received().at(0).body, "{\"name\":\"a\"}");
  }
}

TEST_F(Forwarding, HopByHopFieldsStayOnTheirHopBothWays) {
  // The Connection field names X-Gateway-Hop, which makes that field part of this hop too. It must
  // go along with the standard ones, while X-Kept, which is not named, passes.
  ScriptedGateway gateway(ScriptedGateway::answerRaw(
      "HTTP/1.1 200 OK\r\nConnection: X-Gateway-Hop\r\nX-Gateway-Hop: 1\r\nKeep-Alive: timeout=9\r\n"
      "Proxy-Authenticate: Basic\r\nUpgrade: h2c\r\nX-Kept: yes\r\nContent-Length: 2\r\n\r\nok"));
  use(gateway);
  auto connection = harness().connect();
  // The client does the same with X-Client-Hop, mixed with end-to-end fields such as Cookie and
  // Origin that must arrive untouched.
  connection.write(requestText(port(), "GET", "/api/v1/system/status",
                               {{"Connection", "keep-alive, X-Client-Hop"},
                                {"X-Client-Hop", "1"},
                                {"Keep-Alive", "timeout=5"},
                                {"Proxy-Connection", "keep-alive"},
                                {"Proxy-Authorization", "Basic eDp5"},
                                {"Te", "trailers"},
                                {"Cookie", "orva=1"},
                                {"Origin", "http://127.0.0.1:" + std::to_string(port())},
                                {"X-Forwarded-For", "203.0.113.9"}}));
  auto reply = connection.readReply();
  EXPECT_EQ(reply.body(), "ok");
  EXPECT_EQ(reply["X-Kept"], "yes");
  for (const char* hop : {"X-Gateway-Hop", "Keep-Alive", "Proxy-Authenticate", "Upgrade"}) {
    SCOPED_TRACE(hop);
    EXPECT_EQ(reply.find(hop), reply.end());
  }
  // Dropping the gateway's Connection field must not cost the client its own connection, which is
  // used again below.
  EXPECT_TRUE(reply.keep_alive());

  const auto received = gateway.received().at(0);
  // Upgrade, User-Agent, X-Forwarded-Host and X-Forwarded-Proto are not among the client's fields
  // above. They are listed to show that the proxy adds none of them itself.
  for (const char* hop : {"X-Client-Hop", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Upgrade",
                          "User-Agent", "X-Forwarded-Host", "X-Forwarded-Proto"}) {
    SCOPED_TRACE(hop);
    EXPECT_FALSE(received.has(hop));
  }
  // Te belongs to one hop, yet "trailers" is passed on: it tells the gateway that trailers are
  // accepted.
  EXPECT_EQ(received.values("Te"), std::vector<std::string>{"trailers"});
  EXPECT_EQ(received.field("Cookie"), "orva=1");
  EXPECT_EQ(received.field("Origin"), "http://127.0.0.1:" + std::to_string(port()));
  // The client's address is appended to the chain it sent, in one field, rather than in a second
  // field or in place of the old value.
  EXPECT_EQ(received.values("X-Forwarded-For"), std::vector<std::string>{"203.0.113.9, 127.0.0.1"});

  // A client that sends no forwarding chain starts one; a Te without "trailers" is dropped.
  connection.write(requestText(port(), "GET", "/api/v1/x", {{"Te", "deflate"}, {"User-Agent", "page/1"}}));
  EXPECT_EQ(connection.readReply().body(), "ok");
  const auto second = gateway.received().at(1);
  EXPECT_EQ(second.field("X-Forwarded-For"), "127.0.0.1");
  EXPECT_FALSE(second.has("Te"));
  EXPECT_EQ(second.field("User-Agent"), "page/1");
}

// Replies with and without bodies on one kept-alive connection: a framing mistake in any of
// them would garble the ones after it.
TEST_F(Forwarding, FramingOfEveryKindKeepsTheConnectionUsable) {
  // The special paths are tested before the HEAD method, and whatever is left gets its body
  // echoed. Reading the request body first keeps its bytes from being left on the connection.
  ScriptedGateway gateway([](GatewaySide& side) {
    const auto body = side.readBody().body;
    const std::string target(side.head().target());
    if (target == "/api/v1/no-content") {
      side.write("HTTP/1.1 204 No Content\r\nX-Kind: 204\r\n\r\n");
    } else if (target == "/api/v1/not-modified") {
      // A 304 has no body even though it states a length. A proxy that waited for these 99 bytes
      // would hang or swallow the next reply.
      side.write("HTTP/1.1 304 Not Modified\r\nETag: \"e1\"\r\nContent-Length: 99\r\n\r\n");
    } else if (target == "/api/v1/chunked") {
      side.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    } else if (target == "/api/v1/until-close") {
      // With neither a length nor chunks, the body ends when the gateway closes. The proxy cannot
      // know the size in advance, so the client gets it chunked and its connection can stay open.
      side.write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it");
    } else if (side.head().method() == http::verb::head) {
      side.write("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nContent-Type: application/zip\r\n\r\n");
    } else {
      // The 5 is the length of "echo:". The body {"x":1} has 7 bytes, so the reply announces 12.
      side.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 5) + "\r\n\r\necho:" + body);
    }
  });
  use(gateway);
  auto c = harness().connect();
  // An empty checkField means that the step has no field to check.
  struct Step {
    std::string method, target, body;
    unsigned status;
    std::string replyBody;
    std::string checkField, checkValue;
  };
  const Step steps[] = {
      {"GET", "/api/v1/a", "", 200, "echo:", "", ""},
      {"POST", "/api/v1/b", "{\"x\":1}", 200, "echo:{\"x\":1}", "", ""},
      {"HEAD", "/api/v1/download/pkg", "", 200, "", "Content-Length", "1234"},
      {"GET", "/api/v1/no-content", "", 204, "", "X-Kind", "204"},
      {"GET", "/api/v1/not-modified", "", 304, "", "ETag", "\"e1\""},
      {"GET", "/api/v1/chunked", "", 200, "abcde", "Transfer-Encoding", "chunked"},
      {"GET", "/api/v1/until-close", "", 200, "all of it", "Transfer-Encoding", "chunked"},
      {"DELETE", "/api/v1/c", "", 200, "echo:", "", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.method + " " + s.target);
    c.write(requestText(port(), s.method, s.target, {}, s.body));
    // The reader has to be told about HEAD, or it would wait for the 1234 bytes that the reply
    // announces but never sends.
    auto reply = c.readReply(s.method == "HEAD");
    EXPECT_EQ(reply.result_int(), s.status);
    EXPECT_EQ(reply.body(), s.replyBody);
    if (!s.checkField.empty()) EXPECT_EQ(reply[s.checkField], s.checkValue);
    EXPECT_TRUE(reply.keep_alive());
  }
  // One gateway request for each step: a request that was retried or lost would show here.
  EXPECT_EQ(gateway.received().size(), std::size(steps));
}

TEST_F(Forwarding, HeadsDeliveredOneByteAtATime) {
  ScriptedGateway gateway([](GatewaySide& side) {
    side.readBody();
    // Each byte may arrive in a read of its own, so a line or a field name can be cut anywhere and
    // the parser has to keep what it has so far.
    side.writeBytewise("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Slow: yes\r\nContent-Length: 11\r\n\r\n");
    side.writeBytewise("{\"ok\":true}");
  });
  use(gateway);
  auto c = harness().connect();
  // The second round uses the same connection, so parser state left over from the first would
  // spoil it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    c.writeBytewise(requestText(port(), "POST", "/api/v1/streamers/wake?id=7",
                                {{"Content-Type", "application/json"}, {"Authorization", "Bearer x"}}, "{\"mac\":\"aa\"}"));
    auto reply = c.readReply();
    EXPECT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply["X-Slow"], "yes");
    EXPECT_EQ(reply.body(), "{\"ok\":true}");
  }
  auto received = gateway.received();
  ASSERT_EQ(received.size(), 2u);
  // The second request is the one inspected, since it follows a full exchange on the client's
  // connection.
  EXPECT_EQ(received[1].target, "/api/v1/streamers/wake?id=7");
  EXPECT_EQ(received[1].body, "{\"mac\":\"aa\"}");
  EXPECT_EQ(received[1].field("Authorization"), "Bearer x");
}

// The client holds its body back until it sees the 100, and the gateway reads the body only after
// sending it. A proxy that collected the whole body before forwarding the head would leave the
// sides waiting for each other.
TEST_F(Forwarding, ExpectContinueIsAnsweredByTheGateway) {
  ScriptedGateway gateway([](GatewaySide& side) {
    side.write("HTTP/1.1 100 Continue\r\n\r\n");
    auto body = side.readBody().body;
    side.write("HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  use(gateway);
  auto c = harness().connect();
  c.write(requestText(port(), "PUT", "/api/v1/policies", {{"Expect", "100-continue"}, {"Content-Length", "4"}}));
  // The interim reply is read as a message of its own, and the final 201 follows on the same
  // connection once the body is sent.
  auto interim = c.readReply();
  EXPECT_EQ(interim.result_int(), 100);
  c.write("data");
  auto reply = c.readReply();
  EXPECT_EQ(reply.result_int(), 201);
  EXPECT_EQ(reply.body(), "data");
  EXPECT_EQ(gateway.received().at(0).field("Expect"), "100-continue");
}

}  // namespace
}  // namespace orva::test
