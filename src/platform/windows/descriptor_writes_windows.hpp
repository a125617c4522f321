#pragma once
// Writing all of a buffer through a C run-time descriptor, which takes at most INT_MAX bytes
// a call and may take fewer.

#include <io.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/windows/system_error_windows.hpp"

namespace orva::platform {

inline Status writeAllToDescriptor(int descriptor, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const unsigned int size = data.size() > INT_MAX ? INT_MAX : static_cast<unsigned int>(data.size());
    _doserrno = 0;
    const int n = _write(descriptor, data.data(), size);
    if (n <= 0) return crtError("write", path);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

}  // namespace orva::platform
