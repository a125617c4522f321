/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The constructor
 * returns once the number has been read, so name() can be used at once; the destructor asks the
 * child to stop and reaps it.
 */
#include "virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace orva::test {

VirtualDisplay::VirtualDisplay() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on fd 3 survives the exec, while the pipe's own ends are close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -displayfd: Xvfb picks a free display itself and writes its number on fd 3 when ready.
  char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                  const_cast<char*>("0"), const_cast<char*>("640x480x24"), nullptr};
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close(ends[0]);
    close(ends[1]);
    throw std::runtime_error("cannot start Xvfb");
  }
  // With the parent's write end closed, a child that exits early ends the read below.
  close(ends[1]);
  std::string number;
  char c;
  // The 20 seconds apply to each byte, not to the whole number; "99\n" gives ":99".
  pollfd watched{ends[0], POLLIN, 0};
  while (poll(&watched, 1, 20000) > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(ends[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  kill(pid_, SIGTERM);
  int status;
  waitpid(pid_, &status, 0);
}

}  // namespace orva::test
