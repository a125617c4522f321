#include "app/routes.hpp"

#include "bridge/clipboard_and_browser.hpp"
#include "bridge/downloads.hpp"
#include "bridge/file_writing.hpp"
#include "bridge/folder_changes.hpp"
#include "bridge/folder_reading.hpp"
#include "bridge/set_gateway.hpp"
#include "net/gateway_address.hpp"
#include "net/gateway_proxy.hpp"
#include "net/page_route.hpp"
#include "web/page_bytes.hpp"

namespace orva::app {
namespace {

// An endpoint that needs the gateway address, with the address bound to it.
template <class Endpoint>
net::LocalHandler withGateway(Endpoint endpoint, std::shared_ptr<GatewayAddress> gateway) {
  // The lambda holds its own share of the address, so the reference given to the endpoint stays
  // valid for the whole call. The pointer is dereferenced unchecked, so it must not be null.
  return [endpoint, gateway = std::move(gateway)](const net::Request& request) { return endpoint(request, *gateway); };
}

}  // namespace

std::shared_ptr<const net::Router> buildRouter(std::shared_ptr<GatewayAddress> gateway) {
  using net::Methods;
  using net::serveLocal;
  using net::serveOnLoop;
  auto router = std::make_shared<net::Router>();
  const net::Handler proxy = net::gatewayProxy(gateway);
  router->add("/", Methods::any, net::rootHandler(web::embeddedPage(), web::contentSecurityPolicy(), proxy));
  // The info reply is made from memory (and the gateway address, read under its lock).
  router->add("/api/local/info", Methods::any, serveOnLoop(withGateway(bridge::handleLocalInfo, gateway)));
  router->add("/api/local/set-gateway", Methods::postOnly, serveLocal(withGateway(bridge::handleSetGateway, gateway)));
  router->add("/api/local/list", Methods::any, serveLocal(bridge::handleLocalFileList));
  router->add("/api/local/read", Methods::any, serveLocal(bridge::handleLocalFileRead));
  router->add("/api/local/write", Methods::postOnly, serveLocal(bridge::handleLocalFileWrite));
  router->add("/api/local/mkdir", Methods::postOnly, serveLocal(bridge::handleLocalFileMkdir));
  router->add("/api/local/delete", Methods::postOnly, serveLocal(bridge::handleLocalFileDelete));
  router->add("/api/local/rename", Methods::postOnly, serveLocal(bridge::handleLocalFileRename));
  router->add("/api/local/save-download", Methods::postOnly, serveLocal(bridge::handleLocalSaveDownload));
  router->add("/api/local/download-url", Methods::postOnly, serveLocal(withGateway(bridge::handleLocalDownloadURL, gateway)));
  router->add("/api/local/clipboard-files", Methods::any, serveLocal(bridge::handleLocalClipboardFiles));
  router->add("/api/local/open-url", Methods::postOnly, serveLocal(withGateway(bridge::handleLocalOpenURL, gateway)));
  router->add("/api/v1/", Methods::any, proxy);
  router->add("/public/", Methods::any, proxy);
  router->add("/scripts/", Methods::any, proxy);
  return router;
}

}  // namespace orva::app
