#pragma once
// Paths handed to the W functions.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orva::platform {

// The UTF-16 form of `path`, in the "\\?\" form when it is too long for the plain one. A NUL
// byte (the system would read the path only up to it) or invalid UTF-8 is an error naming
// `operation` and the path. A bare drive "C:" (which the system reads as the drive's current
// folder) means the drive's root, as the page means it.
Result<std::wstring> nativePath(std::string_view operation, const std::string& path);

// The "\\?\" form of a path (made absolute first, as that form takes no "." or ".."),
// which the W functions take at any length: for walking a tree of unknown depth. The path
// as given when it cannot be made absolute.
std::wstring extendedLengthPath(std::wstring path);

// A path from nativePath or extendedLengthPath as the user would write it, for messages.
std::string displayPath(std::wstring_view path);

// `path` made absolute against our working folder, for programs that do not share it;
// the path as given when it cannot be.
std::string absolutePath(const std::string& path);

}  // namespace orva::platform
