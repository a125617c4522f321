/*
 * Maps a request path to a handler, a redirect or a refusal. Patterns and routes sit in two
 * parallel vectors, and the index that `decideRoute` returns for a pattern selects the route.
 */
#include "net/router.hpp"

#include "core/route_match.hpp"
#include "net/replies.hpp"

namespace orva::net {
namespace {

bool takes(Methods methods, http::verb method) {
  switch (methods) {
    case Methods::any: return true;
    case Methods::postOnly: return method == http::verb::post;
  }
  return false;
}

}  // namespace

// Both vectors must grow together, or an index would pick the wrong handler.
void Router::add(std::string pattern, Methods methods, Handler handler) {
  patterns_.push_back(std::move(pattern));
  routes_.push_back({methods, std::move(handler)});
}

boost::asio::awaitable<void> Router::dispatch(Exchange& exchange) const {
  RouteDecision decision = decideRoute(patterns_, exchange.path());
  if (decision.route) {
    const Route& route = routes_[*decision.route];
    if (takes(route.methods, exchange.header().method())) {
      co_await route.handler(exchange);
    } else {
      co_await answerAfterBody(exchange, emptyReply(http::status::method_not_allowed));
    }
    co_return;
  }
  std::string location = encodeRequestPath(decision.redirectPath);
  std::string_view target = exchange.header().target();
  // The query is carried over from the raw target, "?" included, so "?x=1" survives the redirect.
  if (auto q = target.find('?'); q != std::string_view::npos) location += target.substr(q);
  co_await exchange.send(redirectReply(location));
}

}  // namespace orva::net
