#pragma once
// Standard base64 (the alphabet with "+" and "/", padded with "=").

#include <string>
#include <string_view>

namespace orva::base64 {

std::string encode(std::string_view bytes);

}  // namespace orva::base64
