/*
 * Converts between JSON objects and HTTP bodies.
 */
#include "json_reply.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <stdexcept>

namespace orva::test {

boost::json::object replyObject(const Reply& reply) {
  const std::string& body = reply.body();
  if (body.empty() || body.back() != '\n') throw std::runtime_error("reply does not end with a newline: " + body);
  // The parser accepts the trailing newline as white space; invalid JSON or a value other than an
  // object throws.
  return boost::json::parse(body).as_object();
}

std::string jsonBody(const boost::json::object& members) { return boost::json::serialize(members); }

}  // namespace orva::test
