/*
 * Accepts loopback connections on one thread and serves each on a thread of its own. The open
 * descriptors and the stop flag are shared under mutex_, so teardown can wake blocked workers
 * before joining them.
 */
#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace orva::test {

LoopbackListener::LoopbackListener(Serve serve) : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot listen on a loopback port");
  }
  // The port was left at zero, so the system chose one; read it back.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shut down but not closed: the worker still uses the number and closes it in finish.
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  // Ends the accept that the loop is blocked in.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // No lock is needed, as the ended accept loop was the only one adding workers; finish takes it,
  // so holding it here would block.
  for (auto& worker : workers_) worker.join();
}

void LoopbackListener::acceptLoop() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) continue;  // a connection that went away before it was accepted
    open_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve_(fd);
      finish(fd);
    });
  }
}

void LoopbackListener::finish(int connection) {
  // Under the lock, so that the teardown never shuts down a number that a new connection got.
  std::lock_guard lock(mutex_);
  std::erase(open_, connection);
  // Lingering for zero seconds makes close send a reset. A shutdown first would end the connection
  // normally, so it is left out then.
  linger setting{};
  socklen_t size = sizeof setting;
  const bool resets = getsockopt(connection, SOL_SOCKET, SO_LINGER, &setting, &size) == 0 && setting.l_onoff != 0 &&
                      setting.l_linger == 0;
  if (!resets) shutdown(connection, SHUT_RDWR);
  close(connection);
}

}  // namespace orva::test
