#include "net/page_route.hpp"

namespace orva::net {

Handler rootHandler(std::string_view page, Handler otherwise) {
  return [page, otherwise = std::move(otherwise)](Exchange& exchange) {
    if (exchange.path() != "/") {
      otherwise(exchange);
      return;
    }
    auto request = exchange.readRequest();
    if (!request) {
      exchange.closeConnection();
      return;
    }
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store, no-cache, must-revalidate, max-age=0");
    response.body().assign(page.data(), page.size());
    exchange.send(std::move(response));
  };
}

}  // namespace orva::net
