/*
 * Converts the program's UTF-8 paths to the UTF-16 the W functions take, and back to text for
 * messages. nativePath checks and converts, sending long results through extendedLengthPath;
 * displayPath strips the prefixes added there. absolutePath goes to UTF-16 and back without adding
 * a prefix.
 */
#include "platform/windows/native_path_windows.hpp"

#include <windows.h>

#include "platform/windows/system_error_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {

std::wstring extendedLengthPath(std::wstring path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    // On success the length excludes the terminating NUL, so it is below the buffer size;
    // otherwise it is the size needed, NUL included, and the loop retries with that much room.
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // The server form loses its two leading backslashes: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return path;
}

std::string displayPath(std::wstring_view path) {
  // Tested before the shorter "\\?\", which would match too and leave "UNC\server\share". The
  // prefix is 8 characters long.
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + toUtf8(path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return toUtf8(path.substr(4));
  return toUtf8(path);
}

Result<std::wstring> nativePath(std::string_view operation, const std::string& path) {
  if (path.find('\0') != std::string::npos) return systemError(operation, path, ERROR_INVALID_NAME);
  auto wide = toWide(path);
  if (!wide) return systemError(operation, path, ERROR_NO_UNICODE_TRANSLATION);
  if (wide->size() == 2 && (*wide)[1] == L':') *wide += L'\\';
  // Paths of MAX_PATH characters or more are refused by the W functions unless the program
  // declares itself long-path aware (and the system allows it), or they carry the "\\?\"
  // prefix. 248, not 260: CreateDirectoryW keeps room for an 8.3 file name.
  if (wide->size() >= 248) return extendedLengthPath(std::move(*wide));
  return std::move(*wide);
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return path;
  auto wide = toWide(path);
  if (!wide) return path;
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
