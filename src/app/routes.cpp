#include "app/routes.hpp"

#include "bridge/clipboard_and_browser.hpp"
#include "bridge/downloads.hpp"
#include "bridge/file_writing.hpp"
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
  router->add("/api/local/write", net::serveLocal(bridge::handleLocalFileWrite));
  router->add("/api/local/mkdir", net::serveLocal(bridge::handleLocalFileMkdir));
  router->add("/api/local/delete", net::serveLocal(bridge::handleLocalFileDelete));
  router->add("/api/local/save-download", net::serveLocal(bridge::handleLocalSaveDownload));
  router->add("/api/local/download-url", net::serveLocal(bridge::handleLocalDownloadURL));
  router->add("/api/local/clipboard-files", net::serveLocal(bridge::handleLocalClipboardFiles));
  router->add("/api/local/open-url", net::serveLocal(bridge::handleLocalOpenURL));
  router->add("/api/v1/", net::proxyToGateway);
  router->add("/public/", net::proxyToGateway);
  router->add("/scripts/", net::proxyToGateway);
  return router;
}

}  // namespace orva::app
