#pragma once
// The JSON of the local endpoints, as tests write and read it.

#include <boost/json/object.hpp>

#include <string>

#include "http_client.hpp"

namespace orva::test {

// The JSON object of a reply (the whole body must be one JSON value and a newline).
boost::json::object replyObject(const Reply& reply);

// A JSON request body with the given members, in order.
std::string jsonBody(const boost::json::object& members);

}  // namespace orva::test
