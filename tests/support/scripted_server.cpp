/*
 * Reads one request head per connection, answers the health probe itself and gives other targets
 * to the test's script, after recording them.
 */
#include "scripted_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace orva::test {

ScriptedServer::ScriptedServer(Script script)
    : script_(std::move(script)), listener_([this](int connection) { serve(connection); }) {}

void ScriptedServer::serve(int connection) {
  // The request head; the target is the second word of its first line.
  std::string head;
  // One byte at a time, so that nothing beyond the head is taken and a request body is left for
  // the script to read.
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && read(connection, &c, 1) == 1) head += c;
  const auto first = head.find(' ');
  const auto second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/x".
  const std::string target = head.substr(first + 1, second - first - 1);
  if (head.starts_with("GET ") && target == "/api/v1/health") {
    write(connection, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n");
    return;
  }
  {
    // The lock ends before the script runs, so a script that stalls does not block targets().
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  script_(connection, target);
}

std::vector<std::string> ScriptedServer::targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

bool ScriptedServer::write(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // test process. send may take only part of the bytes, hence the loop.
    const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orva::test
