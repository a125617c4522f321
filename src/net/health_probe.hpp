#pragma once
// Health checks of gateways over outgoing HTTP.

#include <chrono>
#include <string>

#include "core/gateway_url.hpp"

namespace orva {

// GETs `baseURL` + "/api/v1/health" and reports whether it answered 200 (redirects followed)
// within `timeout` overall. Direct connection, no proxy; TLS verified against the system
// store; the body is not read.
bool isGatewayHealthy(const std::string& baseURL, std::chrono::milliseconds timeout);

// Probes the candidates one after the other, 650 ms each, and returns the first healthy
// one (logging it), or the fallback when none answers.
std::string probeHealthyGateway(const std::string& initial, const GatewayPresets& presets);

inline constexpr std::chrono::milliseconds kDiscoveryTimeout{650};
inline constexpr std::chrono::milliseconds kSwitchProbeTimeout{2500};

}  // namespace orva
