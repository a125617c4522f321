// The loopback server's own rules: the page route, redirects, who may call it, connections.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "http_client.hpp"
#include "running_client.hpp"
#include "stub_gateway.hpp"

namespace orva::test {
namespace {

class ServerRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gateway_ = new StubGateway(StubGateway::healthyWithStatus(http::status::no_content));
    client_ = new RunningClient({{"-server", gateway_->url()}, "", {}});
  }
  static void TearDownTestSuite() {
    delete client_;
    delete gateway_;
  }
  static unsigned short port() { return client_->port(); }
  static std::string host() { return "127.0.0.1:" + std::to_string(port()); }

  static StubGateway* gateway_;
  static RunningClient* client_;
};
StubGateway* ServerRules::gateway_ = nullptr;
RunningClient* ServerRules::client_ = nullptr;

TEST_F(ServerRules, RootServesThePageForAnyMethodAndQuery) {
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/"}, {"GET", "/?gateway=http%3A%2F%2Fx"}, {"POST", "/"}, {"DELETE", "/?a=1"}}) {
    SCOPED_TRACE(method + " " + target);
    auto reply = send(port(), {method, target});
    ASSERT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(reply[http::field::cache_control], "no-store, no-cache, must-revalidate, max-age=0");
    EXPECT_TRUE(reply.body().starts_with("<!DOCTYPE html>"));
    EXPECT_NE(reply.body().find("<title>ORVA Gateway"), std::string::npos);
  }
  auto head = send(port(), {"HEAD", "/"});
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(head[http::field::content_length], std::to_string(send(port(), {"GET", "/"}).body().size()));
}

TEST_F(ServerRules, RedirectsToCleanAndSubtreePaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1", "/api/v1/"},
      {"/public?x=1", "/public/?x=1"},
      {"/scripts", "/scripts/"},
      {"/api//local/info", "/api/local/info"},
      {"/api/v1/../local/info?z", "/api/local/info?z"},
      {"/./a/b", "/a/b"},
  };
  for (const auto& [target, location] : cases) {
    SCOPED_TRACE(target);
    auto reply = send(port(), {"GET", target});
    EXPECT_EQ(reply.result_int(), 301);
    EXPECT_EQ(reply[http::field::location], location);
  }
}

TEST_F(ServerRules, PathsOutsideTheBridgeAreNotAnsweredLocally) {
  for (const std::string target : {"/api/local/info/", "/api/local/unknown", "/favicon.ico", "/index.html"}) {
    SCOPED_TRACE(target);
    auto reply = send(port(), {"GET", target});
    EXPECT_EQ(reply.body().find("native_client"), std::string::npos);
    EXPECT_EQ(reply.body().find("<!DOCTYPE html>"), std::string::npos);
  }
  // An escaped path is routed by its decoded form.
  EXPECT_NE(send(port(), {"GET", "/api/local/%69nfo"}).body().find("native_client"), std::string::npos);
}

TEST_F(ServerRules, ForgedRequestsAreRefused) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string method, target;
    H headers;
    int status;
  };
  const std::string own = "http://" + host();
  const Case cases[] = {
      {"rebinding host", "GET", "/api/local/info", {{"Host", "attacker.example:" + std::to_string(port())}}, 403},
      {"rebinding host to the page", "GET", "/", {{"Host", "attacker.example"}}, 403},
      {"cross-site write", "POST", "/api/local/set-gateway",
       {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://attacker.example"}}, 403},
      {"cross-site write without fetch metadata", "POST", "/api/local/set-gateway",
       {{"Origin", "http://attacker.example"}}, 403},
      {"other local port", "POST", "/api/local/set-gateway", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"cross-site upgrade", "GET", "/api/v1/ws/console",
       {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"own page write", "POST", "/api/local/set-gateway",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", own}}, 400},
      {"own page write, origin only", "POST", "/api/local/set-gateway", {{"Origin", own}}, 400},
      {"localhost name", "GET", "/api/local/info", {{"Host", "localhost:" + std::to_string(port())}}, 200},
      {"reading from another site is harmless", "GET", "/api/local/info", {{"Sec-Fetch-Site", "cross-site"}}, 200},
      {"tools without browser headers", "POST", "/api/local/set-gateway", {}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(port(), {c.method, c.target, c.headers, c.method == "POST" ? "{}" : ""});
    EXPECT_EQ(reply.result_int(), c.status);
  }
}

TEST_F(ServerRules, KeepAliveAndRequestsDeliveredByteByByte) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port()});
  const std::string request = "GET /api/local/info HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"
                              "POST /api/local/set-gateway HTTP/1.1\r\nHost: " + host() +
                              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  for (char c : request) boost::asio::write(socket, boost::asio::buffer(&c, 1));
  std::string replies;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::dynamic_buffer(replies), ec);
  auto first = replies.find("HTTP/1.1 200 OK");
  auto second = replies.find("HTTP/1.1 400 Bad Request");
  EXPECT_NE(first, std::string::npos) << replies;
  EXPECT_NE(second, std::string::npos) << replies;
  EXPECT_LT(first, second);
}

TEST_F(ServerRules, MalformedRequestsGet400) {
  EXPECT_TRUE(sendRaw(port(), "NOT HTTP AT ALL\r\n\r\n").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(sendRaw(port(), "GET /api/%zz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").starts_with("HTTP/1.1 400"));
}

}  // namespace
}  // namespace orva::test
