/*
 * Builds the program's Error values from failure codes: systemMessage gets the text, systemError
 * puts operation and path with it, and crtError picks between the two kinds of code a CRT call
 * leaves.
 */
#include "platform/windows/system_error_windows.hpp"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {

std::string systemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast; LocalFree
  // releases it once copied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  // A code the system has no text for still gives a message, such as "error 12345".
  if (text.empty()) return "error " + std::to_string(code);
  return toUtf8(text);
}

Error systemError(std::string_view operation, std::string_view path, unsigned long code) {
  return Error{errorText(operation, path, systemMessage(code))};
}

Error crtError(std::string_view operation, std::string_view path) {
  // Both codes are saved first, since later calls may overwrite them.
  const int error = errno;
  const unsigned long code = _doserrno;
  if (code != 0) return systemError(operation, path, code);
  return Error{errorText(operation, path, std::strerror(error))};
}

}  // namespace orva::platform
