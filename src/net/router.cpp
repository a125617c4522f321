#include "net/router.hpp"

#include "core/route_match.hpp"
#include "net/replies.hpp"

namespace orva::net {

void Router::add(std::string pattern, Handler handler) {
  patterns_.push_back(std::move(pattern));
  handlers_.push_back(std::move(handler));
}

void Router::dispatch(Exchange& exchange) const {
  RouteDecision decision = decideRoute(patterns_, exchange.path());
  if (decision.route) {
    handlers_[*decision.route](exchange);
    return;
  }
  std::string location = encodeRequestPath(decision.redirectPath);
  std::string_view target = exchange.header().target();
  if (auto q = target.find('?'); q != std::string_view::npos) location += target.substr(q);
  exchange.send(redirectReply(location));
}

}  // namespace orva::net
