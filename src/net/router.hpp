#pragma once
// The fixed route table of the local server.

#include <string>
#include <vector>

#include "net/exchange.hpp"

namespace orva::net {

class Router {
 public:
  // Patterns ending in "/" serve their whole subtree; "/" must be among them.
  void add(std::string pattern, Handler handler);

  // Chooses the route for the exchange's path, or answers the redirect to the cleaned path
  // or to a subtree's slash form.
  void dispatch(Exchange& exchange) const;

 private:
  std::vector<std::string> patterns_;
  std::vector<Handler> handlers_;
};

}  // namespace orva::net
