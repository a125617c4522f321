#pragma once
// The real program with its gateway set by the test, and what a test reads of it from outside:
// its log, its open descriptors, its peak memory.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "raw_connection.hpp"
#include "refusing_port.hpp"
#include "running_client.hpp"
#include "wait_until.hpp"

namespace orva::test {

class ProxyHarness {
 public:
  // Starts the program with `-server gatewayURL` (a gateway that answers its health probe is
  // adopted at start) and `environment` on top of the usual test environment.
  explicit ProxyHarness(const std::string& gatewayURL,
                        std::map<std::string, std::optional<std::string>> environment = {});

  unsigned short port() const { return client_.port(); }
  ChildProcess& process() { return client_.process(); }
  const std::string& home() const { return client_.home(); }
  RawConnection connect() const { return RawConnection(port()); }

  // Switches the gateway through the set-gateway endpoint, as the page does.
  void switchGateway(const std::string& url);

  // Log lines (without the date) that contain `text`.
  std::size_t linesWith(const std::string& text);
  // Returns once every line the program wrote so far can be read: a request to a gateway that
  // refuses leaves a line of its own behind them.
  void settleLog();

  std::size_t openDescriptors();
  // Waits until the program holds at most `count` descriptors; returns the last count seen.
  std::size_t waitForDescriptorsAtMost(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // VmHWM: the most resident memory the program has had, in KiB; VmRSS: what it has now.
  long peakResidentKiB();
  long residentKiB();

 private:
  RunningClient client_;
  std::string gateway_;
};

}  // namespace orva::test
