#pragma once
// Paths handed to the W functions.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orva::platform {

// The UTF-16 form of `path`. A NUL byte (the system would read the path only up to it) or
// invalid UTF-8 is an error naming `operation` and the path. A bare drive "C:" (which the
// system reads as the drive's current folder) means the drive's root, as the page means it.
Result<std::wstring> nativePath(std::string_view operation, const std::string& path);

// `path` made absolute against our working folder, for programs that do not share it;
// the path as given when it cannot be.
std::string absolutePath(const std::string& path);

}  // namespace orva::platform
