#pragma once
// Names of files saved into the Downloads folder.

#include <optional>
#include <string>
#include <string_view>

#include "core/local_path.hpp"

namespace orva {

// The name a save-as request may use: only the last element of `requested` ("/" and "\" are
// both separators, whatever the OS, so a name cannot point outside the folder, and a drive
// prefix before a separator goes with it). Control characters become "_". On Windows the
// characters that name streams or devices (<>:"|?*) become "_" as well, trailing dots and
// blanks go (the system would drop them), and device names such as CON or LPT1 get a
// leading "_". nullopt when nothing usable is left: empty, ".", "..", or separators only.
std::optional<std::string> downloadFileName(PathFlavor flavor, std::string_view requested);

// The n-th name that stands beside `name` without replacing it, as file managers number copies:
// "report (1).txt", "archive.tar (2).gz", "README (1)", ".bashrc (1)" (a leading dot starts
// no extension). `n` 0 is the name itself.
std::string numberedFileName(std::string_view name, int n);

}  // namespace orva
