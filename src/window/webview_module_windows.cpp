#include "window/webview_module.hpp"

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/windows/wide_text.hpp"
#include "window/webview_module_abi.hpp"

namespace orva::window {
namespace {

std::string displayText(const std::filesystem::path& path) { return platform::toUtf8(path.native()); }

}  // namespace

// An interactive Windows session always has a desktop to show a window on.
bool displayOffered() { return true; }

// The slot for the WebView2 host: a DLL beside the program exporting the module entry point,
// built from the WebView2 SDK where that SDK is at hand. Its initialiseDesktop makes the main
// thread a single-threaded COM apartment, as the web view needs.
Result<const OrvaWebViewModule*> openWebViewModule() {
  std::wstring executable(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0) return Error{"cannot find the program's own folder"};
    if (length < executable.size()) {
      executable.resize(length);
      break;
    }
    executable.resize(executable.size() * 2);
  }
  const std::filesystem::path path = std::filesystem::path(executable).parent_path() / ORVA_WEBVIEW_MODULE_FILE;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Error{displayText(path) + ": not installed"};

  // Loaded for good, like the toolkit on Linux; its own dependencies are searched for in its folder.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return Error{displayText(path) + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")"};
  }
  auto entry = reinterpret_cast<OrvaWebViewModuleEntry>(
      reinterpret_cast<void*>(GetProcAddress(module, kOrvaWebViewModuleEntryName)));
  if (entry == nullptr) return Error{displayText(path) + ": no entry point " + kOrvaWebViewModuleEntryName};
  const OrvaWebViewModule* loaded = entry();
  if (loaded == nullptr || loaded->version != kOrvaWebViewModuleVersion) {
    return Error{displayText(path) + ": built for another version of this program"};
  }
  return loaded;
}

}  // namespace orva::window
