/*
 * Turns the module's plain C function table into the program's own types: methods pass C structs
 * through the table and convert the answers. The object holds only a pointer to that table, so
 * copies share one loaded module. Monitor, devices and window may be asked for only after
 * initialiseDesktop has succeeded.
 */
#include "window/webview_backend.hpp"

#include <optional>
#include <vector>

#include "core/page_scripts.hpp"
#include "window/webview_module.hpp"
#include "window/webview_module_abi.hpp"

namespace orva::window {

Result<WebViewBackend> WebViewBackend::open() {
  auto module = openWebViewModule();
  if (!module) return Error{module.error()};
  return WebViewBackend(**module);
}

bool WebViewBackend::initialiseDesktop() const { return module_->initialiseDesktop() != 0; }

WorkArea WebViewBackend::desktopWorkArea() const {
  OrvaMonitorGeometry monitor{};
  module_->primaryMonitor(&monitor);
  if (monitor.found == 0) return chooseWorkArea(std::nullopt, 0, 0, 1.0);
  // The toolkit speaks in logical pixels; the fitting rules work in physical ones.
  const int scale = monitor.scale > 0 ? monitor.scale : 1;
  // The rectangle holds edges, not sizes: a work area at 0,32 of 1920 by 1048 with scale 2 becomes
  // left 0, top 64, right 3840, bottom 2160.
  const ScreenRect work{monitor.workX * scale, monitor.workY * scale, (monitor.workX + monitor.workWidth) * scale,
                        (monitor.workY + monitor.workHeight) * scale};
  return chooseWorkArea(work, monitor.screenWidth * scale, monitor.screenHeight * scale, static_cast<double>(scale));
}

GraphicsDevices WebViewBackend::graphicsDevices() const {
  OrvaGraphicsDevices found{};
  module_->graphicsDevices(&found);
  // Ends the text inside the buffer even if the module filled all 128 bytes.
  found.firstHardwareName[sizeof found.firstHardwareName - 1] = '\0';
  return GraphicsDevices{found.probed != 0, found.hardware, found.software, found.firstHardwareName};
}

bool WebViewBackend::runWebViewWindow(const WebViewWindowSpec& spec) const {
  std::vector<std::string> scripts{nativeGatewayBindingScript(spec.gatewayURL)};
  if (!spec.gatewayURL.empty()) scripts.push_back(gatewayInitScript(spec.gatewayURL));
  std::vector<const char*> scriptTexts;
  // These pointers borrow from scripts, which must not change from here on; both vectors outlive
  // the blocking call below.
  for (const std::string& script : scripts) scriptTexts.push_back(script.c_str());

  const OrvaWebViewWindowSpec window{spec.title.c_str(),   spec.bounds.x,       spec.bounds.y,
                                     spec.bounds.width,    spec.bounds.height,  kMinimumWindowWidth,
                                     kMinimumWindowHeight, spec.pageURL.c_str(), scriptTexts.data(),
                                     scriptTexts.size(),   spec.dataFolder.c_str(),
                                     spec.drawing == WebViewDrawing::software ? 1 : 0};
  return module_->runWebViewWindow(&window) != 0;
}

}  // namespace orva::window
