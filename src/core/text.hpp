#pragma once
// Small text helpers shared by the rules of several endpoints.

#include <string>
#include <string_view>

namespace orva {

// Removes Unicode white space (as UTF-8) from both ends.
std::string_view trimSpace(std::string_view text);

// ASCII-only case-insensitive comparison.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Lower-cases the first letter of a system error text ("No such file" -> "no such file"),
// so the replies read like one sentence: "open /x: no such file or directory".
std::string errorText(std::string_view operation, std::string_view path, std::string_view reason);

}  // namespace orva
