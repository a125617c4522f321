#pragma once
// The fixed route table of the local server.

#include <memory>

#include "net/router.hpp"

namespace orva::app {

std::shared_ptr<const net::Router> buildRouter();

}  // namespace orva::app
