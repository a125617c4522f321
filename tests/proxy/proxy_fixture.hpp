#pragma once
// One running program per test suite; each test points it at gateways of its own.

#include <gtest/gtest.h>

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

 private:
  static inline std::unique_ptr<ScriptedGateway> startGateway_;
  static inline std::unique_ptr<ProxyHarness> harness_;
};

}  // namespace orva::test
