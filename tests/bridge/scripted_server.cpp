/*
 * Listens on a loopback port picked by the kernel and lets a test's script answer each request.
 * The acceptor thread starts a worker per connection, which reads the request head, records the
 * target and calls the script. The mutex guards the connection list, the targets and the stopping
 * flag, which these threads share with the test's own. Destruction shuts the sockets down to wake
 * blocked threads, and closes a descriptor once the threads using it are joined.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orva::test {

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
    throw std::runtime_error("scripted server cannot listen");
  // The address was bound with port 0, so the port actually given has to be read back.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);

  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Checking stopping_ and listing fd under one lock means the destructor either finds this
      // connection or the acceptor closes it here.
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      connections_.push_back(fd);
      workers_.emplace_back([this, fd] {
        // The request head; the target is the second word of its first line.
        std::string head;
        // Reading single bytes leaves whatever follows the head in the socket for the script.
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
        const auto first = head.find(' ');
        const auto second = head.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) return;
        const std::string target = head.substr(first + 1, second - first - 1);
        {
          std::lock_guard lock(mutex_);
          targets_.push_back(target);
        }
        script_(fd, target);
        // The descriptor stays open until the destructor, so its number cannot be reused while
        // connections_ still lists it.
        shutdown(fd, SHUT_RDWR);
      });
    }
  });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // Joined without the mutex, because a worker may still need it to record its target.
  for (auto& worker : workers_) worker.join();
  for (int fd : connections_) close(fd);
}

std::vector<std::string> ScriptedServer::targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

bool ScriptedServer::write(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orva::test
