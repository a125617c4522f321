/*
 * Makes the process DPI aware, measures the primary screen and only then opens the web view
 * module, so the window is fitted with real pixel sizes. System calls go through one lookup that
 * gives null for a missing procedure, and each caller then skips the step or uses a default. The
 * browser search checks candidate paths built with the help of environment variables.
 */
#include "window/desktop_session.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/browser_launch.hpp"
#include "core/log.hpp"
#include "platform/filesystem.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::window {
namespace {

// The user32 and shcore procedures are looked up by name, once, on first use: a Windows
// version that lacks one still runs the program, with that step skipped.
template <class Procedure>
Procedure lookUp(const wchar_t* library, const char* name) {
  // The library handle is never freed, so the procedure pointers kept in the callers' statics stay
  // valid.
  HMODULE module = LoadLibraryW(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Procedure>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Per-monitor DPI awareness, first success wins: the version 2 context, the version 1
// context, shcore's process awareness, then the system-wide awareness of Vista.
void enablePerMonitorDPI() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  static const auto setContext = lookUp<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (setContext != nullptr) {
    // Zero means refused, as on a Windows that has the function but not this context, so the next
    // one is tried.
    if (setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) != 0) return;
    if (setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3))) != 0) return;
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  static const auto setAwareness = lookUp<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness");
  if (setAwareness != nullptr && setAwareness(2 /* per monitor */) == S_OK) return;
  using SetAware = BOOL(WINAPI*)();
  static const auto setAware = lookUp<SetAware>(L"user32.dll", "SetProcessDPIAware");
  if (setAware != nullptr) setAware();
}

WorkArea desktopWorkArea() {
  using GetDpi = UINT(WINAPI*)();
  static const auto getDpi = lookUp<GetDpi>(L"user32.dll", "GetDpiForSystem");
  const double scale = getDpi != nullptr ? dpiScale(static_cast<int>(getDpi())) : 1.0;

  std::optional<ScreenRect> work;
  using ParametersInfo = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
  static const auto parametersInfo = lookUp<ParametersInfo>(L"user32.dll", "SystemParametersInfoW");
  RECT rect{};
  // When the call is missing or fails, work stays empty and chooseWorkArea gets only the screen
  // size, with 0 for a side that could not be read.
  if (parametersInfo != nullptr && parametersInfo(SPI_GETWORKAREA, 0, &rect, 0) != 0) {
    work = ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
  }

  using Metrics = int(WINAPI*)(int);
  static const auto metrics = lookUp<Metrics>(L"user32.dll", "GetSystemMetrics");
  const int screenWidth = metrics != nullptr ? metrics(SM_CXSCREEN) : 0;
  const int screenHeight = metrics != nullptr ? metrics(SM_CYSCREEN) : 0;
  return chooseWorkArea(work, screenWidth, screenHeight, scale);
}

std::optional<std::string> environmentValue(const std::string& name) {
  // Read through the wide environment so that paths outside the ANSI code page survive; an unset
  // variable or a name that cannot be converted gives nullopt.
  const auto wideName = platform::toWide(name);
  const wchar_t* value = wideName ? _wgetenv(wideName->c_str()) : nullptr;
  if (value == nullptr) return std::nullopt;
  return platform::toUtf8(value);
}

}  // namespace

DesktopSession openDesktopSession() {
  // Must come before any measuring: Windows gives an unaware process scaled-down sizes, for
  // example 1920 for a screen 3840 pixels wide at 200%.
  enablePerMonitorDPI();
  DesktopSession session{std::nullopt, desktopWorkArea()};
  auto backend = WebViewBackend::open();
  if (!backend) {
    log::line(std::string(log::kTag) + "Window module not loaded (" + backend.error() + "); using a browser instead");
    return session;
  }
  if (backend->initialiseDesktop()) session.webView = std::move(*backend);
  return session;
}

FallbackBrowsers findFallbackBrowsers() {
  FallbackBrowsers browsers{{}, "at Edge's install locations", {}};
  std::vector<std::string> looked;
  for (std::string& candidate : windowsEdgeCandidates(environmentValue)) {
    // The variables usually name the folders of the fixed paths again: each is looked at once.
    if (std::find(looked.begin(), looked.end(), candidate) != looked.end()) continue;
    // Copied here and into the log text before the move below can empty it.
    looked.push_back(candidate);
    browsers.sought += (browsers.sought.empty() ? "" : ", ") + candidate;
    const auto found = platform::statPath(candidate);
    if (found && !found->isDir) browsers.present.push_back(std::move(candidate));
  }
  return browsers;
}

}  // namespace orva::window
