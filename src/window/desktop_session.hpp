#pragma once
// What the window host learns from the desktop before it shows anything: the web view
// toolkit when one can be used, the work area the window is fitted into, and the browsers
// the app-mode fallback may start. One implementation per OS.

#include <optional>
#include <string>
#include <vector>

#include "core/window_fit.hpp"
#include "window/webview_backend.hpp"

namespace orva::window {

struct DesktopSession {
  std::optional<WebViewBackend> webView;  // none: the page goes to a browser
  WorkArea workArea;
};

// Prepares the process for the desktop (per-monitor DPI awareness on Windows) and looks it up.
// Never fails: without a desktop the work area falls back to the fitting rules' defaults.
DesktopSession openDesktopSession();

struct FallbackBrowsers {
  std::vector<std::string> present;  // full paths, in order of preference
  // For the log when none is present: where they were looked for ("on PATH") and what.
  std::string where;
  std::string sought;
};

FallbackBrowsers findFallbackBrowsers();

}  // namespace orva::window
