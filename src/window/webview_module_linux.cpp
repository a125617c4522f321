/*
 * Judges from the environment whether a display is on offer, and loads the module from the
 * executable's own folder, accepting it only when its version matches. Each failure becomes an
 * error text the caller can log.
 */
#include "window/webview_module.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "window/webview_module_abi.hpp"

namespace orva::window {
namespace {

bool environmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayOffered() { return environmentNames("DISPLAY") || environmentNames("WAYLAND_DISPLAY"); }

Result<const OrvaWebViewModule*> openWebViewModule() {
  std::error_code ec;
  // The link names the real executable, so the module is found whatever the working directory.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the program's own folder: " + ec.message()};
  const std::string path = (executable.parent_path() / ORVA_WEBVIEW_MODULE_FILE).string();

  // Loaded for good: the toolkit cannot be unloaded once it has started.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    return Error{why != nullptr ? why : path + ": cannot be loaded"};
  }
  auto entry = reinterpret_cast<OrvaWebViewModuleEntry>(dlsym(handle, kOrvaWebViewModuleEntryName));
  if (entry == nullptr) return Error{path + ": no entry point " + kOrvaWebViewModuleEntryName};
  const OrvaWebViewModule* module = entry();
  // Checked before any function pointer is used, since another version may give the fields a
  // different meaning.
  if (module == nullptr || module->version != kOrvaWebViewModuleVersion) {
    return Error{path + ": built for another version of this program"};
  }
  return module;
}

}  // namespace orva::window
