/*
 * Drives the running program purely from outside. Requests sent to its own port change its
 * gateway, and its log and its entries under /proc show the effect. The harness keeps the URL of
 * the last switch that succeeded, which settleLog needs to put things back after its detour
 * through a port that refuses.
 */
#include "proxy_harness.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "http_client.hpp"

namespace orva::test {

ProxyHarness::ProxyHarness(const std::string& gatewayURL,
                           std::map<std::string, std::optional<std::string>> environment)
    : client_(ClientOptions{{"-server", gatewayURL}, "", std::move(environment)}), gateway_(gatewayURL) {
  // Once the stand-in window is up, the program holds what it keeps for its whole run: from
  // here on its descriptors and log belong to the requests of the tests.
  if (!process().waitForLine("stand-in browser started")) throw std::runtime_error("the program opened no window");
}

void ProxyHarness::switchGateway(const std::string& url) {
  Call call{"POST", "/api/local/set-gateway", {{"Content-Type", "application/json"}}, ""};
  // The URL goes into the JSON text as it is, so it must hold no quotes or backslashes.
  call.body = "{\"gateway\":\"" + url + "\"}";
  auto reply = send(port(), call);
  if (reply.result_int() != 200) throw std::runtime_error("set-gateway answered " + std::to_string(reply.result_int()));
  // Stored only after a 200, so a refused switch leaves the remembered URL unchanged.
  gateway_ = url;
}

std::size_t ProxyHarness::linesWith(const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : process().lines(true))
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

void ProxyHarness::settleLog() {
  RefusingPort refusing;
  // A copy, because switchGateway overwrites gateway_ with the refusing URL.
  const std::string previous = gateway_;
  switchGateway(refusing.url());
  send(port(), {"GET", "/api/v1/settle-log"});
  const bool seen = process().waitForLine("127.0.0.1:" + std::to_string(refusing.port())).has_value();
  // Switched back before the throw, so a log that did not settle still leaves the next test its
  // gateway.
  switchGateway(previous);
  if (!seen) throw std::runtime_error("the program's log did not settle");
}

std::size_t ProxyHarness::openDescriptors() {
  std::size_t n = 0;
  // The error code keeps a process that has gone from throwing here; a directory that cannot be
  // opened counts as 0.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(client_.process().pid()) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::size_t ProxyHarness::waitForDescriptorsAtMost(std::size_t count, std::chrono::milliseconds limit) {
  std::size_t seen = 0;
  waitUntil([&] { return (seen = openDescriptors()) <= count; }, limit);
  return seen;
}

namespace {
long statusFigure(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For a line such as "VmRSS:    5120 kB", stol skips the blanks and stops at the unit, giving
    // 5120.
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}
}  // namespace

long ProxyHarness::peakResidentKiB() { return statusFigure(client_.process().pid(), "VmHWM"); }
long ProxyHarness::residentKiB() { return statusFigure(client_.process().pid(), "VmRSS"); }

}  // namespace orva::test
