#include "app/routes.hpp"

#include "bridge/folder_reading.hpp"
#include "bridge/set_gateway.hpp"
#include "net/gateway_proxy.hpp"
#include "net/page_route.hpp"
#include "web/page_bytes.hpp"

namespace orva::app {

std::shared_ptr<const net::Router> buildRouter() {
  auto router = std::make_shared<net::Router>();
  router->add("/", net::rootHandler(web::embeddedPage(), net::proxyToGateway));
  router->add("/api/local/info", net::serveLocal(bridge::handleLocalInfo));
  router->add("/api/local/set-gateway", net::serveLocal(bridge::handleSetGateway));
  router->add("/api/local/list", net::serveLocal(bridge::handleLocalFileList));
  router->add("/api/local/read", net::serveLocal(bridge::handleLocalFileRead));
  router->add("/api/v1/", net::proxyToGateway);
  router->add("/public/", net::proxyToGateway);
  router->add("/scripts/", net::proxyToGateway);
  return router;
}

}  // namespace orva::app
