#pragma once
// The one gateway the program talks to. The start-up sequence makes it and hands it to the
// proxy and to the local endpoints that name the gateway. Every proxied request and every
// gateway download reads it afresh, so a switch takes effect on the next request.

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace orva {

class GatewayAddress {
 public:
  std::string get() const;

  // The address, and how many times one has been stored before it: a switch to another
  // address and back is told apart from no switch at all.
  struct Reading {
    std::string url;
    std::uint64_t generation = 0;
  };
  Reading read() const;
  std::uint64_t generation() const;

  // Stores the normalised form of `value` (see normalizeGatewayURL).
  void set(std::string_view value);

 private:
  mutable std::shared_mutex mutex_;
  std::string url_;
  std::uint64_t generation_ = 0;
};

}  // namespace orva
