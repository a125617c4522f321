#pragma once
// One running program per test suite; each test points it at gateways of its own.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "proxy_harness.hpp"
#include "scripted_gateway.hpp"

namespace orva::test {

class ProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    startGateway_ = std::make_unique<ScriptedGateway>(ScriptedGateway::answer(404));
    harness_ = std::make_unique<ProxyHarness>(startGateway_->url());
  }
  static void TearDownTestSuite() {
    harness_.reset();
    startGateway_.reset();
  }

  static ProxyHarness& harness() { return *harness_; }
  static unsigned short port() { return harness_->port(); }
  static void use(const ScriptedGateway& gateway) { harness_->switchGateway(gateway.url()); }

  // Waits for a step of a gateway script. A step that never comes would leave the scripts
  // blocked for good, so the test ends here, with the program's log for the reader.
  template <class Future>
  static void awaitStep(Future&& step, const char* what) {
    if (step.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    std::fprintf(stderr, "gave up waiting for: %s\nthe program's log:\n", what);
    for (const auto& line : harness_->process().lines()) std::fprintf(stderr, "  %s\n", line.c_str());
    harness_->process().terminateGroup(SIGKILL);
    std::abort();
  }

 private:
  static inline std::unique_ptr<ScriptedGateway> startGateway_;
  static inline std::unique_ptr<ProxyHarness> harness_;
};

}  // namespace orva::test
