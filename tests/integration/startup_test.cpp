// Start-up as a user sees it: the log, the self-test, the exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "child_process.hpp"
#include "http_client.hpp"
#include "net/self_test.hpp"
#include "running_client.hpp"
#include "stub_gateway.hpp"
#include "temp_dir.hpp"

namespace orva::test {
namespace {

std::string banner(int i) {
  switch (i) {
    case 1: return std::string(12, ' ') + "ORVA ON-PREM NATIVE CLIENT APPLICATION" + std::string(16, ' ');
    case 2: return std::string(11, ' ') + "Enterprise Desktop Remote Access & Control" + std::string(13, ' ');
    default: return std::string(66, '=');
  }
}

TEST(Startup, SelfTestWithHealthyGatewayLogsTheWholeSequence) {
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  TempDir home;
  ChildProcess client({clientProgram(), {"-test-init", "--server", gateway.url() + "//"}, {{"HOME", home.str()}}, ""});
  ASSERT_EQ(client.waitForExit(), 0);

  auto lines = client.lines(true);
  ASSERT_EQ(lines.size(), 9u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], banner(i));
  EXPECT_EQ(lines[4], "[ORVA Client] Auto-discovered online ORVA Gateway at " + gateway.url());
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(\[ORVA Client\] Embedded UI Engine active at http://127\.0\.0\.1:\d+ \(Gateway: )" +
                                                     std::regex_replace(gateway.url(), std::regex(R"([.])"), R"(\.)") + R"(\))")))
      << lines[5];
  EXPECT_EQ(lines[6], "[ORVA Client] Testing local UI & filesystem bridge response...");
  EXPECT_EQ(lines[7], "[ORVA Client] Windows Native Client self-test passed!");
  EXPECT_EQ(lines[8], "[ORVA Client] Desktop application closed cleanly.");
  // Every line carries the date and time.
  for (const auto& raw : client.lines()) {
    EXPECT_TRUE(std::regex_search(raw, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"))) << raw;
  }
  // The gateway was asked for its health, on the health path.
  auto received = gateway.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].target, "/api/v1/health");
}

TEST(Startup, SelfTestFailsWhenTheLocalListingFails) {
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  TempDir scratch;
  ChildProcess client({clientProgram(), {"-test-init", "-server", gateway.url()},
                       {{"HOME", (scratch.path() / "missing-home").string()}}, ""});
  ASSERT_EQ(client.waitForExit(), 1);
  auto lines = client.lines(true);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("[ORVA Client] Self-test local filesystem API failed: ")) << lines.back();
  for (const auto& line : lines) EXPECT_EQ(line.find("self-test passed"), std::string::npos);
}

TEST(Startup, SelfTestRequestFailsOnAPageThatIsNotOk) {
  // The check itself, against a server whose page route answers 500.
  StubGateway broken = StubGateway::withStatus(http::status::internal_server_error);
  auto result = net::getExpectingOk(broken.port(), "/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unexpected status 500 Internal Server Error");
  EXPECT_TRUE(net::getExpectingOk(StubGateway::withStatus(http::status::ok).port(), "/"));
}

TEST(Startup, CommandLineErrorsAndHelp) {
  ChildProcess help({clientProgram(), {"-help"}, {}, ""});
  EXPECT_EQ(help.waitForExit(), 0);
  auto helpLines = help.lines();
  ASSERT_FALSE(helpLines.empty());
  EXPECT_EQ(helpLines[0], "Usage of " + clientProgram() + ":");

  ChildProcess bad({clientProgram(), {"-width", "wide"}, {}, ""});
  EXPECT_EQ(bad.waitForExit(), 2);
  auto badLines = bad.lines();
  ASSERT_GE(badLines.size(), 2u);
  EXPECT_EQ(badLines[0], "invalid value \"wide\" for flag -width: parse error");
  EXPECT_EQ(badLines[1], "Usage of " + clientProgram() + ":");
  EXPECT_EQ(badLines.size(), 10u);  // the error and the nine usage lines, no banner
}

TEST(Startup, TwoInstancesServeOnTheirOwnPorts) {
  RunningClient first;
  RunningClient second;
  EXPECT_NE(first.port(), second.port());
  EXPECT_EQ(send(first.port(), {}).result_int(), 200);
  EXPECT_EQ(send(second.port(), {}).result_int(), 200);
}

TEST(Startup, FallbackBrowserGetsThePageURLAndClosingEndsTheProgram) {
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  RunningClient client({{"-server", gateway.url()}, "", {}});
  const auto record = client.scratch().path() / "browser-args.txt";
  ASSERT_TRUE(client.process().waitForLine("stand-in browser started"));
  std::ifstream in(record);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> args;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_GE(args.size(), 6u) << text;
  const std::string expectedPage = "--app=http://127.0.0.1:" + std::to_string(client.port()) +
                                   "/?gateway=http%3A%2F%2F127.0.0.1%3A" + std::to_string(gateway.port());
  EXPECT_EQ(args[0], expectedPage);
  // No display: the fallback work area is 1366 by 720, so the window is 1220 by 662 at 73, 29.
  EXPECT_EQ(args[1], "--window-position=73,29");
  EXPECT_EQ(args[2], "--window-size=1220,662");
  EXPECT_EQ(args[3], "--user-data-dir=" + (client.scratch().path() / "ORVA_Native_Client_WebView2").string());
  EXPECT_EQ(args[4], "--no-first-run");
  EXPECT_EQ(args[5], "--no-default-browser-check");
  // Chromium-based browsers refuse to run as root without this.
  if (geteuid() == 0) {
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[6], "--no-sandbox");
  } else {
    EXPECT_EQ(args.size(), 6u);
  }
  EXPECT_TRUE(std::filesystem::is_directory(client.scratch().path() / "ORVA_Native_Client_WebView2"));
  auto lines2 = client.process().lines(true);
  EXPECT_NE(std::find(lines2.begin(), lines2.end(),
                      "[ORVA Client] WebView2 runtime unavailable; falling back to system app window..."),
            lines2.end());

  // The user closes the browser: the program writes its closing line last and exits 0.
  ChildProcess killer({"/usr/bin/pkill", {"-P", std::to_string(client.process().pid())}, {}, ""});
  killer.waitForExit();
  ASSERT_EQ(client.process().waitForExit(), 0);
  EXPECT_EQ(client.process().lines(true).back(), "[ORVA Client] Desktop application closed cleanly.");
}

// A fallback browser that cannot show the page is said in the log and ends the program with
// status 1; one that ran ends it as the user closing the window does.
TEST(Startup, FallbackBrowserThatCannotShowThePageIsReported) {
  struct Case {
    const char* name;
    const char* script;  // the stand-in browser; none on PATH when null
    int exitStatus;
    const char* reason;  // a pattern for the line that says why, when it failed
  };
  const Case cases[] = {
      {"exits at once with 0", "#!/bin/sh\nexit 0\n", 0, nullptr},
      {"exits at once with 3", "#!/bin/sh\nexit 3\n", 1, R"(\[ORVA Client\] Browser .*/microsoft-edge exited with status 3)"},
      {"cannot start", "#!/nonexistent/interpreter\n", 1, R"(\[ORVA Client\] Browser .*/microsoft-edge could not be started: .+)"},
      {"none installed", nullptr, 1,
       R"(\[ORVA Client\] No browser found on PATH to show the console \(microsoft-edge, chromium, chromium-browser, google-chrome\))"},
  };
  StubGateway gateway = StubGateway::withStatus(http::status::ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    std::filesystem::create_directories(scratch.path() / "bin");
    if (c.script) chmod(scratch.write("bin/microsoft-edge", c.script).c_str(), 0755);
    // Only the scratch folder on PATH, so that no installed browser is found instead.
    ChildProcess client({clientProgram(), {"-server", gateway.url()},
                         {{"HOME", scratch.str()}, {"TMPDIR", scratch.str()}, {"PATH", (scratch.path() / "bin").string()},
                          {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                         ""});
    ASSERT_EQ(client.waitForExit(), c.exitStatus);
    const auto lines = client.lines(true);
    ASSERT_FALSE(lines.empty());
    if (!c.reason) {
      EXPECT_EQ(lines.back(), "[ORVA Client] Desktop application closed cleanly.");
      continue;
    }
    EXPECT_EQ(lines.back(), "[ORVA Client] Nothing could show the console; closing.");
    const std::regex reason(c.reason);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_match(line, reason); }))
        << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace orva::test
