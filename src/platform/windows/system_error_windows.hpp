#pragma once
// Error values from Windows error codes, worded like the Linux ones:
// "<operation> <path>: <system message>".

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orva::platform {

// The system's text for a Win32 error code, without the trailing ".\r\n".
std::string systemMessage(unsigned long code);

Error systemError(std::string_view operation, std::string_view path, unsigned long code);

// The same for a failed CRT call (_read, _write, _lseeki64): the Win32 code the CRT kept
// when there is one, else the CRT's errno text.
Error crtError(std::string_view operation, std::string_view path);

}  // namespace orva::platform
