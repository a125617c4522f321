/*
 * Builds a handler that answers the root path from text held in memory and otherwise passes the
 * exchange to a fallback handler.
 */
#include "net/page_route.hpp"

namespace orva::net {

Handler rootHandler(std::string_view page, std::string_view contentPolicy, Handler otherwise) {
  // Page and policy are captured as views, so their text must outlive the handler; only
  // `otherwise` is owned.
  return [page, contentPolicy, otherwise = std::move(otherwise)](Exchange& exchange) -> boost::asio::awaitable<void> {
    if (exchange.path() != "/") {
      co_await otherwise(exchange);
      co_return;
    }
    auto request = co_await exchange.readRequest();
    // No request means no reply either, just a closed connection.
    if (!request) {
      exchange.closeConnection();
      co_return;
    }
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store, no-cache, must-revalidate, max-age=0");
    response.set("Content-Security-Policy", contentPolicy);
    response.body().assign(page.data(), page.size());
    co_await exchange.send(std::move(response));
  };
}

}  // namespace orva::net
