#include "net/proxy_headers.hpp"

#include <algorithm>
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
  // Beast keeps fields of the same name together, so the range covers repeated headers. In "a,,b"
  // the visitor also gets an empty element; the comma ending "a," yields none.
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

// Names that a Connection header may not strip through `removeHopByHop`, as message framing and
// the target host depend on them.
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
  // Empty elements are not counted, so "chunked," passes with one coding. "chunked, chunked"
  // counts two and fails, and a field with no coding at all counts zero and fails too.
  return !present || (codings == 1 && onlyChunked);
}

bool headerHasToken(const http::fields& fields, http::field name, std::string_view token) {
  bool found = false;
  forEachElement(fields, name, [&](std::string_view element) {
    // "trailers;q=0.5" is compared as "trailers".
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

namespace {

// The hop-by-hop fields of `fields`, told apart in one pass: the fixed list and the fields
// named in Connection (views into `fields`, which must outlive this).
class HopByHop {
 public:
  explicit HopByHop(const http::fields& fields) {
    forEachElement(fields, http::field::connection, [&](std::string_view name) {
      if (!name.empty() && !isFramingName(name)) named_.push_back(name);
    });
  }

  bool operator()(const http::fields::value_type& field) const {
    if (std::find(kHopByHop.begin(), kHopByHop.end(), field.name()) != kHopByHop.end()) return true;
    return std::any_of(named_.begin(), named_.end(),
                       [&](std::string_view name) { return equalsIgnoreCase(name, field.name_string()); });
  }

 private:
  std::vector<std::string_view> named_;
};

}  // namespace

void removeHopByHop(http::fields& fields) {
  const HopByHop hopByHop{fields};
  http::fields kept;
  for (const auto& field : fields)
    if (!hopByHop(field)) kept.insert(field.name(), field.name_string(), field.value());
  fields = std::move(kept);
}

http::fields gatewayRequestFields(const http::fields& client, const GatewayRequestFacts& facts) {
  const std::string upgrade = upgradeType(client);
  const bool wantsTrailers = headerHasToken(client, http::field::te, "trailers");
  const std::string declaredTrailers = joinedValues(client, http::field::trailer);

  // The client's fields in their order, without the hop-by-hop and framing ones; the
  // X-Forwarded-For values are gathered for the one field that goes last.
  const HopByHop hopByHop{client};
  std::string forwardedFor;
  http::fields out;
  out.set(http::field::host, facts.hostHeader);
  for (const auto& field : client) {
    if (hopByHop(field) || field.name() == http::field::host || field.name() == http::field::content_length) continue;
    if (equalsIgnoreCase(field.name_string(), kForwardedFor)) {
      if (!forwardedFor.empty()) forwardedFor += ", ";
      forwardedFor += field.value();
      continue;
    }
    out.insert(field.name(), field.name_string(), field.value());
  }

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

  if (!forwardedFor.empty()) forwardedFor += ", ";
  forwardedFor += facts.clientAddress;
  out.set(kForwardedFor, forwardedFor);
  return out;
}

http::fields clientReplyFields(const http::fields& gateway, bool keepTrailerDeclaration) {
  const HopByHop hopByHop{gateway};
  http::fields out;
  for (const auto& field : gateway) {
    if (hopByHop(field) || field.name() == http::field::content_length) continue;
    out.insert(field.name(), field.name_string(), field.value());
  }
  if (keepTrailerDeclaration) {
    if (std::string declared = joinedValues(gateway, http::field::trailer); !declared.empty())
      out.set(http::field::trailer, declared);
  }
  return out;
}

// Trailers arrive after the body, too late to change its length or the host, so those fields go
// along with the hop-by-hop ones.
http::fields passableTrailers(const http::fields& trailers) {
  http::fields out = trailers;
  removeHopByHop(out);
  out.erase(http::field::content_length);
  out.erase(http::field::host);
  return out;
}

}  // namespace orva::net
