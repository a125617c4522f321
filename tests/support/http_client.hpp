#pragma once
// A plain HTTP/1.1 client for tests, over real loopback sockets.

#include <boost/beast/http.hpp>

#include <string>
#include <utility>
#include <vector>

namespace orva::test {

namespace http = boost::beast::http;
using Reply = http::response<http::string_body>;

struct Call {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added unless given
  std::string body;
};

// Sends one request on a new connection to 127.0.0.1:port and reads the reply.
Reply send(unsigned short port, const Call& call);

// Sends raw bytes and returns everything the server wrote until it closed the connection.
std::string sendRaw(unsigned short port, const std::string& bytes);

}  // namespace orva::test
