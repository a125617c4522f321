// Discovery at start and switching through the set-gateway endpoint.
#include <gtest/gtest.h>

#include <chrono>

#include "child_process.hpp"
#include "http_client.hpp"
#include "net/health_probe.hpp"
#include "running_client.hpp"
#include "stub_gateway.hpp"
#include "temp_dir.hpp"

namespace orva::test {
namespace {

using namespace std::chrono;

// Built-in candidates point at this machine; a gateway really running here would win.
bool loopbackGatewayRunning() { return isGatewayHealthy("http://127.0.0.1:9080", milliseconds(300)); }

// Cuts the address out of the raw reply text instead of parsing it. The 11 is the length of the
// searched text "gateway":" with its quotes and colon, so at + 11 is the first character of the
// value and the next quote ends it. The key must be present and written without a space after the
// colon.
std::string gatewayOf(RunningClient& client) {
  auto info = send(client.port(), {"GET", "/api/local/info"});
  auto at = info.body().find("\"gateway\":\"");
  auto end = info.body().find('"', at + 11);
  return info.body().substr(at + 11, end - at - 11);
}

TEST(Discovery, GivenGatewayThatAnswersWinsFirst) {
  // Declared before the client so that it is destroyed after it; the address stays answered for as
  // long as the program runs.
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  RunningClient client({{"-server", gateway.url() + "/"}, "", {}});
  EXPECT_TRUE(client.process().waitForLine("Auto-discovered online ORVA Gateway at " + gateway.url()));
  EXPECT_EQ(gatewayOf(client), gateway.url());
  // The single request is the startup probe: neither the announcement nor the info reply sends the
  // gateway another.
  EXPECT_EQ(gateway.received().size(), 1u);
}

TEST(Discovery, UnhealthyAnswersAreSkipped) {
  if (loopbackGatewayRunning()) GTEST_SKIP() << "a gateway is running on 127.0.0.1:9080";
  struct Case {
    const char* name;
    http::status status;
  };
  // 204 is a success status and still does not count as healthy, so the probe asks for more than
  // "not an error".
  for (const Case c : {Case{"204", http::status::no_content}, Case{"503", http::status::service_unavailable}}) {
    SCOPED_TRACE(c.name);
    StubGateway gateway = StubGateway::withStatus(c.status);
    RunningClient client({{"-server", gateway.url()}, "", {}});
    EXPECT_EQ(gatewayOf(client), gateway.url());  // kept as the fallback, unannounced
    for (const auto& line : client.process().lines()) EXPECT_EQ(line.find("Auto-discovered"), std::string::npos);
  }
}

TEST(Discovery, RedirectToHealthyCounts) {
  StubGateway target = StubGateway::withStatus(http::status::ok);
  // The handler holds target by reference, so target has to be declared first and outlive this
  // stub.
  StubGateway redirecting([&](const auto&) {
    http::response<http::string_body> response{http::status::found, 11};
    response.set(http::field::location, target.url() + "/api/v1/health");
    response.prepare_payload();
    return response;
  });
  RunningClient client({{"-server", redirecting.url()}, "", {}});
  // The address announced is the one given on the command line, not the one the redirect led to.
  EXPECT_TRUE(client.process().waitForLine("Auto-discovered online ORVA Gateway at " + redirecting.url()));
}

TEST(Discovery, SilentCandidateCostsAtMost650Milliseconds) {
  if (loopbackGatewayRunning()) GTEST_SKIP() << "a gateway is running on 127.0.0.1:9080";
  StubGateway silent = StubGateway::silent();
  // Taken before the client is built, so the measured time covers the start of the process as well
  // as discovery. That is why the upper bound is far above 650 ms.
  const auto started = steady_clock::now();
  RunningClient client({{"-server", silent.url()}, "", {}});
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - started);
  // The silent one is given up after 650 ms; the built-in ones refuse at once.
  EXPECT_GE(elapsed.count(), 600);
  EXPECT_LT(elapsed.count(), 3000);
  EXPECT_EQ(gatewayOf(client), silent.url());
}

TEST(Discovery, SchemelessServerIsNeverHealthyButBecomesTheAddress) {
  if (loopbackGatewayRunning()) GTEST_SKIP() << "a gateway is running on 127.0.0.1:9080";
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  const std::string bare = "127.0.0.1:" + std::to_string(gateway.port());
  RunningClient client({{"-server", bare + "///"}, "", {}});
  EXPECT_EQ(gatewayOf(client), "http://" + bare);
  EXPECT_TRUE(gateway.received().empty());
}

TEST(SetGateway, Replies) {
  StubGateway healthy = StubGateway::withStatus(http::status::ok);
  // One client serves the whole table, so the cases run in order against the same stored gateway
  // and the check after the loop depends on that order.
  RunningClient client;
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    int status;
    std::string reply;
  };
  const std::string healthyURL = healthy.url();
  // Spaces are trimmed before the slashes are. "///" is not blank, so it passes the check for a
  // missing value and then shrinks to an empty address with 200, while "   " is refused with 400.
  // The key matches whatever its case, and text after the first JSON value is ignored even when it
  // is cut off.
  const Case cases[] = {
      {"healthy, normalised", "POST", R"({"gateway":"  )" + healthyURL + R"(///  "})", 200,
       R"({"gateway":")" + healthyURL + R"(","healthy":true})" "\n"},
      {"only slashes", "POST", R"({"gateway":"///"})", 200, R"({"gateway":"","healthy":false})" "\n"},
      {"blank", "POST", R"({"gateway":"   "})", 400, R"({"error":"Missing gateway URL"})" "\n"},
      {"number", "POST", R"({"gateway":42})", 400, R"({"error":"Missing gateway URL"})" "\n"},
      {"empty body", "POST", "", 400, R"({"error":"Missing gateway URL"})" "\n"},
      {"first value only", "POST", R"({"Gateway":"https://127.0.0.1:1"} {"gateway":)", 200,
       R"({"gateway":"https://127.0.0.1:1","healthy":false})" "\n"},
      {"wrong method", "GET", "", 405, ""},
      {"PUT", "PUT", R"({"gateway":"x"})", 405, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(client.port(), {c.method, "/api/local/set-gateway", {}, c.body});
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.reply);
    if (c.status == 200) EXPECT_EQ(reply[http::field::content_type], "application/json");
    if (c.status == 400) EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
  }
  // The 405 stored nothing: the last switch stands.
  EXPECT_EQ(gatewayOf(client), "https://127.0.0.1:1");
}

TEST(SetGateway, UnreachableAddressIsStoredAndReportedUnhealthyWithinTheProbeLimit) {
  StubGateway silent = StubGateway::silent();
  RunningClient client;
  const auto started = steady_clock::now();
  // The switch waits for its own probe before replying, and that probe is given far longer than
  // the 650 ms of discovery at startup: the reply may not come before 2.4 s.
  auto reply = send(client.port(), {"POST", "/api/local/set-gateway", {}, R"({"gateway":")" + silent.url() + R"("})"});
  const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - started);
  EXPECT_EQ(reply.body(), R"({"gateway":")" + silent.url() + R"(","healthy":false})" "\n");
  EXPECT_GE(elapsed.count(), 2400);
  EXPECT_LT(elapsed.count(), 6000);
  // A failed probe does not undo the switch.
  EXPECT_EQ(gatewayOf(client), silent.url());
}

}  // namespace
}  // namespace orva::test
