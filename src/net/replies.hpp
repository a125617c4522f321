#pragma once
// The canned replies of the local server.

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

#include "net/http_types.hpp"

namespace orva::net {

// 200 with Content-Type "application/json" and the encoded object.
Response jsonReply(const boost::json::value& body);

// 200 with Content-Type "application/json" and a body already encoded.
Response jsonReply(std::string encoded);

// The error object {"error": message} with `status`, and no Content-Type of its own.
Response errorReply(http::status status, std::string_view message);

// A status with an empty body (405 for a wrong method).
Response emptyReply(http::status status);

// 301 to `location`.
Response redirectReply(std::string_view location);

}  // namespace orva::net
