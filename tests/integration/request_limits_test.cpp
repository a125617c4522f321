// The loopback server's limits on what a peer may send: the size of a request head, the time
// a head may take, the size of a local endpoint's body and the depth of its JSON. Each is
// answered clearly, and the program goes on serving.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "http_client.hpp"
#include "raw_connection.hpp"
#include "running_client.hpp"
#include "stub_gateway.hpp"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

// Whether the connection has something to read (a reply, or its end) within `limit`: a
// server that waited for bytes never sent would fail here instead of hanging the test.
bool readableWithin(RawConnection& connection, std::chrono::milliseconds limit) {
  pollfd watched{connection.socket().native_handle(), POLLIN, 0};
  return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
}

class RequestLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gateway_ = new StubGateway(StubGateway::healthyWithStatus(http::status::no_content));
    ClientOptions options;
    options.args = {"-server", gateway_->url()};
    client_ = new RunningClient(std::move(options));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete gateway_;
  }
  static unsigned short port() { return client_->port(); }

  // The program still answers a plain request on a new connection.
  static void expectStillServing() { EXPECT_EQ(send(port(), {"GET", "/api/local/info"}).result_int(), 200); }

  static StubGateway* gateway_;
  static RunningClient* client_;
};
StubGateway* RequestLimits::gateway_ = nullptr;
RunningClient* RequestLimits::client_ = nullptr;

TEST_F(RequestLimits, OversizeHeadsAre431AndClosed) {
  std::string manyFields;
  for (int i = 0; i < 5000; ++i) manyFields += "X-F" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string extraFields;
    int status;
  };
  const Case cases[] = {
      {"one field of 100 KiB", "X-Big: " + std::string(100 * 1024, 'a') + "\r\n", 431},
      {"thousands of short fields", manyFields, 431},
      {"a cookie of 40 KiB is served", "Cookie: c=" + std::string(40 * 1024, 'a') + "\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection{port()};
    connection.write("GET /api/local/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
                     c.extraFields + "\r\n");
    ASSERT_TRUE(readableWithin(connection, 10s));
    const auto reply = connection.readReply();
    EXPECT_EQ(reply.result_int(), c.status);
    if (c.status == 431) {
      EXPECT_TRUE(connection.closedByServer());
    }
  }
  expectStillServing();
}

TEST_F(RequestLimits, LocalBodiesOverTheLimitAre413) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  struct Case {
    const char* name;
    std::string head;  // the body, if any, follows in `sent`
    std::string sent;
  };
  const Case cases[] = {
      // Answered from the declared length alone: the few bytes sent are all there is.
      {"2 GiB declared, a few bytes sent", "POST /api/local/write HTTP/1.1\r\n" + host +
                                               "Content-Length: 2147483648\r\n\r\n", "{\"path\":"},
      {"one byte over 8 MiB declared", "POST /api/local/write HTTP/1.1\r\n" + host +
                                           "Content-Length: 8388609\r\n\r\n", ""},
      // Refused before the client is told to send its body.
      {"over the limit, waiting for 100 Continue", "POST /api/local/save-download HTTP/1.1\r\n" + host +
                                                       "Content-Length: 9000000\r\nExpect: 100-continue\r\n\r\n", ""},
      // The page route and a refused method read local bodies too.
      {"the page route", "POST / HTTP/1.1\r\n" + host + "Content-Length: 9000000\r\n\r\n", "x"},
      {"a refused method", "GET /api/local/write HTTP/1.1\r\n" + host + "Content-Length: 9000000\r\n\r\n", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection{port()};
    connection.write(c.head + c.sent);
    ASSERT_TRUE(readableWithin(connection, 10s));
    const auto reply = connection.readReply();
    EXPECT_EQ(reply.result_int(), 413);
    EXPECT_NE(reply.body().find("request body too large"), std::string::npos);
    EXPECT_TRUE(connection.closedByServer());
  }
  expectStillServing();
}

TEST_F(RequestLimits, ChunkedLocalBodyGrowingPastTheLimitIsCutOff) {
  RawConnection connection{port()};
  connection.write("POST /api/local/write HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                   "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(256 * 1024, 'a');
  const std::string framed = "40000\r\n" + chunk + "\r\n";
  // 8 MiB and a half in 256 KiB chunks; the server stops reading somewhere past 8 MiB.
  boost::system::error_code ec;
  for (int i = 0; i < 34 && !ec; ++i) boost::asio::write(connection.socket(), boost::asio::buffer(framed), ec);
  ASSERT_TRUE(readableWithin(connection, 10s));
  const auto reply = connection.readReply();
  EXPECT_EQ(reply.result_int(), 413);
  EXPECT_TRUE(connection.closedByServer());
  expectStillServing();
}

TEST_F(RequestLimits, BodiesWithinTheLimitAndProxiedBodiesPass) {
  // A 5 MiB file in one write: about 7 MB of base64 inside JSON, under the 8 MiB limit.
  const std::string content(5 << 20, 'z');
  std::string base64;
  {
    // 'zzz' is "enp6" in base64; 5 MiB is a whole number of three-byte groups plus two bytes.
    const std::size_t groups = content.size() / 3;
    base64.reserve(groups * 4 + 4);
    for (std::size_t i = 0; i < groups; ++i) base64 += "enp6";
    base64 += "eno=";
  }
  const auto written = send(port(), {"POST", "/api/local/write", {{"Content-Type", "application/json"}},
                                     "{\"path\":\"~/big.bin\",\"content_b64\":\"" + base64 + "\"}"});
  EXPECT_EQ(written.result_int(), 200) << written.body();
  EXPECT_NE(written.body().find("\"size\":5242880"), std::string::npos) << written.body();

  // The gateway's routes stream bodies of any size.
  ASSERT_EQ(client_->gateway(), gateway_->url()) << "the program adopted another gateway";
  const auto proxied = send(port(), {"POST", "/api/v1/upload", {}, std::string(12 << 20, 'p')});
  EXPECT_EQ(proxied.result_int(), 204);
  const auto received = gateway_->received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().body.size(), std::size_t{12} << 20);
}

TEST_F(RequestLimits, DeeplyNestedJsonIsRefusedWith400) {
  auto nested = [](int depth) {
    return "{\"path\":\"~/n.txt\",\"content_b64\":\"\",\"x\":" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  const auto deep = send(port(), {"POST", "/api/local/write", {}, nested(10000)});
  EXPECT_EQ(deep.result_int(), 400);
  EXPECT_NE(deep.body().find("nested deeper than 32 levels"), std::string::npos) << deep.body();
  EXPECT_EQ(send(port(), {"POST", "/api/local/write", {}, nested(33)}).result_int(), 400);
  EXPECT_EQ(send(port(), {"POST", "/api/local/write", {}, nested(32)}).result_int(), 200);
  expectStillServing();
}

// Takes the head deadline (30 s) in full: a peer that starts a head and trickles no more is
// cut off, while a peer idle since its last reply keeps its connection.
TEST_F(RequestLimits, UnfinishedHeadIsClosedWhileIdleConnectionsStay) {
  RawConnection idle{port()};
  idle.write("GET /api/local/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
  EXPECT_EQ(idle.readReply().result_int(), 200);

  RawConnection trickling{port()};
  trickling.write("GET /api/local/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nX-Slow: ");
  ASSERT_TRUE(readableWithin(trickling, 45s));
  EXPECT_TRUE(trickling.readToClose().empty());

  EXPECT_FALSE(readableWithin(idle, 0ms));
  idle.write("GET /api/local/info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
  EXPECT_EQ(idle.readReply().result_int(), 200);
}

}  // namespace
}  // namespace orva::test
