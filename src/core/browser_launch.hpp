#pragma once
// The browser app-mode fallback: which browsers are tried and with which arguments.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/window_fit.hpp"

namespace orva {

// The six arguments, in order; "--no-sandbox" is appended only when running as root,
// which Chromium-based browsers refuse to start without.
std::vector<std::string> appModeArguments(const std::string& pageURL, const WindowBounds& bounds,
                                          const std::string& dataFolder, bool runningAsRoot);

// Linux: program names looked up on PATH, in order.
std::vector<std::string> linuxBrowserNames();

// Windows: the two fixed Edge paths, then Edge under ProgramFiles(x86), ProgramFiles and
// LOCALAPPDATA as `environment` reports them (empty values give no candidate).
std::vector<std::string> windowsEdgeCandidates(
    const std::function<std::optional<std::string>(const std::string&)>& environment);

// Windows command-line quoting of one argument (the rules CommandLineToArgvW reverses).
std::string quoteWindowsArgument(const std::string& argument);

inline constexpr const char* kWebViewDataFolderName = "ORVA_Native_Client_WebView2";

}  // namespace orva
