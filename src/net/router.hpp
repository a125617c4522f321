#pragma once
// The fixed route table of the local server.

#include <string>
#include <vector>

#include "net/exchange.hpp"

namespace orva::net {

// The methods a route takes. Any other method is answered 405 with an empty body, after the
// request body has been read, so the connection stays usable.
enum class Methods { any, postOnly };

class Router {
 public:
  // Patterns ending in "/" serve their whole subtree; "/" must be among them.
  void add(std::string pattern, Methods methods, Handler handler);

  // Chooses the route for the exchange's path, or answers the redirect to the cleaned path
  // or to a subtree's slash form, or 405 to a method the route does not take.
  boost::asio::awaitable<void> dispatch(Exchange& exchange) const;

 private:
  struct Route {
    Methods methods;
    Handler handler;
  };
  std::vector<std::string> patterns_;
  std::vector<Route> routes_;
};

}  // namespace orva::net
