#pragma once
// The console page, one HTML document compiled into the program.

#include <string_view>

namespace orva::web {

std::string_view embeddedPage();

}  // namespace orva::web
