#pragma once
// The console page, one HTML document compiled into the program.

#include <string_view>

namespace orva::web {

std::string_view embeddedPage();

// The page's content rules (Content-Security-Policy) as the page's reply carries them: the
// build makes them from web/content-policy.txt with the hashes of the page's script blocks.
std::string_view contentSecurityPolicy();

}  // namespace orva::web
