#include "net/gateway_address.hpp"

#include <mutex>
#include <shared_mutex>

#include "core/gateway_url.hpp"

namespace orva {
namespace {
std::shared_mutex gatewayMu;
std::string activeGatewayURL;
}  // namespace

std::string getGatewayURL() {
  std::shared_lock lock(gatewayMu);
  return activeGatewayURL;
}

void setGatewayURL(std::string_view value) {
  std::string normalized = normalizeGatewayURL(value);
  std::unique_lock lock(gatewayMu);
  activeGatewayURL = std::move(normalized);
}

}  // namespace orva
