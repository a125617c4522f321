#pragma once
// Polls `condition` until it holds or `limit` passes; for states that have no event to wait on
// (another process's descriptors or children). Returns whether it held.

#include <chrono>
#include <thread>

namespace orva::test {

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orva::test
