#include "platform/windows/native_path_windows.hpp"

#include <windows.h>

#include "platform/windows/system_error_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {

Result<std::wstring> nativePath(std::string_view operation, const std::string& path) {
  if (path.find('\0') != std::string::npos) return systemError(operation, path, ERROR_INVALID_NAME);
  auto wide = toWide(path);
  if (!wide) return systemError(operation, path, ERROR_NO_UNICODE_TRANSLATION);
  if (wide->size() == 2 && (*wide)[1] == L':') *wide += L'\\';
  return std::move(*wide);
}

std::string absolutePath(const std::string& path) {
  auto wide = nativePath("resolve", path);
  if (!wide || wide->empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return toUtf8(full);
    }
    full.resize(length);
  }
}

}  // namespace orva::platform
