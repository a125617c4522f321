#include "net/gateway_address.hpp"

#include <mutex>

#include "core/gateway_url.hpp"

namespace orva {

std::string GatewayAddress::get() const {
  std::shared_lock lock(mutex_);
  return url_;
}

GatewayAddress::Reading GatewayAddress::read() const {
  std::shared_lock lock(mutex_);
  return {url_, generation_};
}

std::uint64_t GatewayAddress::generation() const {
  std::shared_lock lock(mutex_);
  return generation_;
}

void GatewayAddress::set(std::string_view value) {
  std::string normalized = normalizeGatewayURL(value);
  std::unique_lock lock(mutex_);
  url_ = std::move(normalized);
  ++generation_;
}

}  // namespace orva
