#pragma once
// The start-up self-check: the page and the local listing answer over loopback.

#include <string>

#include "core/result.hpp"

namespace orva::net {

// GETs http://127.0.0.1:<port><target> and succeeds on status 200.
Status getExpectingOk(unsigned short port, const std::string& target);

// Checks "/" and "/api/local/list?path=~"; logs the fatal line and exits 1 on a failure.
void runSelfTest(unsigned short port);

}  // namespace orva::net
