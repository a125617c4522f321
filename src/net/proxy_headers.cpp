#include "net/proxy_headers.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"

namespace orva::net {
namespace {

constexpr std::array kHopByHop = {
    http::field::connection,         http::field::proxy_connection, http::field::keep_alive,
    http::field::proxy_authenticate, http::field::proxy_authorization, http::field::te,
    http::field::trailer,            http::field::transfer_encoding, http::field::upgrade,
};

constexpr std::string_view kForwardedFor = "X-Forwarded-For";

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `visit` with each comma-separated element of every field called `name`.
template <class Visit>
void forEachElement(const http::fields& fields, http::field name, Visit visit) {
  auto [first, last] = fields.equal_range(name);
  for (auto it = first; it != last; ++it) {
    std::string_view value = it->value();
    while (!value.empty()) {
      const auto comma = value.find(',');
      visit(trimBlanks(value.substr(0, comma)));
      value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
  }
}

template <class Name>
std::string joinedValues(const http::fields& fields, Name name) {
  std::string joined;
  auto [first, last] = fields.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (!joined.empty()) joined += ", ";
    joined += it->value();
  }
  return joined;
}

bool isFramingName(std::string_view name) {
  return equalsIgnoreCase(name, "Host") || equalsIgnoreCase(name, "Content-Length");
}

}  // namespace

bool hasSoundBodyFraming(const http::fields& fields) {
  int codings = 0;
  bool onlyChunked = true;
  forEachElement(fields, http::field::transfer_encoding, [&](std::string_view coding) {
    if (coding.empty()) return;
    ++codings;
    onlyChunked = onlyChunked && equalsIgnoreCase(coding, "chunked");
  });
  const bool present = fields.find(http::field::transfer_encoding) != fields.end();
  return !present || (codings == 1 && onlyChunked);
}

bool headerHasToken(const http::fields& fields, http::field name, std::string_view token) {
  bool found = false;
  forEachElement(fields, name, [&](std::string_view element) {
    element = trimBlanks(element.substr(0, element.find(';')));
    found = found || equalsIgnoreCase(element, token);
  });
  return found;
}

std::string upgradeType(const http::fields& fields) {
  if (!headerHasToken(fields, http::field::connection, "upgrade")) return {};
  auto it = fields.find(http::field::upgrade);
  return it == fields.end() ? std::string{} : std::string(it->value());
}

void removeHopByHop(http::fields& fields) {
  std::vector<std::string> named;
  forEachElement(fields, http::field::connection, [&](std::string_view name) {
    if (!name.empty() && !isFramingName(name)) named.emplace_back(name);
  });
  for (const auto& name : named) fields.erase(name);
  for (auto field : kHopByHop) fields.erase(field);
}

http::fields gatewayRequestFields(const http::fields& client, const GatewayRequestFacts& facts) {
  const std::string upgrade = upgradeType(client);
  const bool wantsTrailers = headerHasToken(client, http::field::te, "trailers");
  const std::string declaredTrailers = joinedValues(client, http::field::trailer);

  http::fields copied = client;
  removeHopByHop(copied);
  copied.erase(http::field::host);
  copied.erase(http::field::content_length);

  http::fields out;
  out.set(http::field::host, facts.hostHeader);
  for (const auto& field : copied) out.insert(field.name(), field.name_string(), field.value());

  if (wantsTrailers) out.set(http::field::te, "trailers");
  if (!upgrade.empty()) {
    out.set(http::field::connection, "Upgrade");
    out.set(http::field::upgrade, upgrade);
  } else if (!facts.persistent) {
    // The gateway connection serves this request only.
    out.set(http::field::connection, "close");
  }

  if (facts.framing.contentLength) {
    out.set(http::field::content_length, std::to_string(*facts.framing.contentLength));
  } else if (facts.framing.chunked) {
    out.set(http::field::transfer_encoding, "chunked");
    if (!declaredTrailers.empty()) out.set(http::field::trailer, declaredTrailers);
  } else if (facts.method == "POST" || facts.method == "PUT" || facts.method == "PATCH") {
    out.set(http::field::content_length, "0");
  }

  std::string forwardedFor = joinedValues(copied, kForwardedFor);
  if (!forwardedFor.empty()) forwardedFor += ", ";
  forwardedFor += facts.clientAddress;
  out.set(kForwardedFor, forwardedFor);
  return out;
}

http::fields clientReplyFields(const http::fields& gateway, bool keepTrailerDeclaration) {
  http::fields out = gateway;
  const std::string declaredTrailers = joinedValues(gateway, http::field::trailer);
  removeHopByHop(out);
  out.erase(http::field::content_length);
  if (keepTrailerDeclaration && !declaredTrailers.empty()) out.set(http::field::trailer, declaredTrailers);
  return out;
}

http::fields passableTrailers(const http::fields& trailers) {
  http::fields out = trailers;
  removeHopByHop(out);
  out.erase(http::field::content_length);
  out.erase(http::field::host);
  return out;
}

}  // namespace orva::net
