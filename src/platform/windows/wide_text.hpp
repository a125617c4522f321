#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary: the program's text is UTF-8 everywhere, the
// W functions take and give UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace orva::platform {

// Empty optional when `text` is not valid UTF-8: a path with a broken byte must name nothing,
// not a file whose name holds U+FFFD.
std::optional<std::wstring> toWide(std::string_view text);

// UTF-16 from the system as UTF-8. An unpaired surrogate (possible in NTFS file names) becomes
// U+FFFD, so a listing still shows the entry.
std::string toUtf8(std::wstring_view text);

}  // namespace orva::platform
