/*
 * Opens the desktop step by step, and each failure returns the session as filled so far, so a
 * missing display, module or connection still leaves a work area but no web view. The browser
 * search tests each known name against PATH.
 */
#include "window/desktop_session.hpp"

#include <utility>

#include "core/browser_launch.hpp"
#include "core/log.hpp"
#include "platform/os_services.hpp"
#include "window/webview_module.hpp"

namespace orva::window {

DesktopSession openDesktopSession() {
  DesktopSession session{std::nullopt, chooseWorkArea(std::nullopt, 0, 0, 1.0)};
  if (!displayOffered()) return session;
  auto backend = WebViewBackend::open();
  if (!backend) {
    log::line(std::string(log::kTag) + "Window module not loaded (" + backend.error() + "); using a browser instead");
    return session;
  }
  if (!backend->initialiseDesktop()) {
    log::line(std::string(log::kTag) + "The window module could not open the display; using a browser instead");
    return session;
  }
  // Read only after initialiseDesktop has succeeded, since the monitor query needs the open
  // display.
  session.workArea = backend->desktopWorkArea();
  session.webView = std::move(*backend);
  return session;
}

FallbackBrowsers findFallbackBrowsers() {
  FallbackBrowsers browsers{{}, "on PATH", {}};
  for (const std::string& name : linuxBrowserNames()) {
    // Each name is listed whether found or not, so an empty result can still be explained.
    browsers.sought += (browsers.sought.empty() ? "" : ", ") + name;
    if (auto program = platform::findOnPath(name)) browsers.present.push_back(std::move(*program));
  }
  return browsers;
}

}  // namespace orva::window
