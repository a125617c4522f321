/*
 * Starts helper programs with their standard streams redirected and sees to it that they are
 * reaped. Everything goes through spawn: runChild then feeds input, collects output and waits
 * under one deadline, launchInBackground does not wait, and startAndAwaitReady waits for a first
 * line and leaves the program running. Whoever gets a pid from spawn must have it waited for once,
 * directly or on a detached thread, or the ended child stays behind as a zombie. Descriptor
 * objects close our ends of the streams on early returns as well.
 */
#include "platform/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace orva::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.fd_);
    other.fd_ = -1;
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes what is held and takes ownership of `fd`; called without an argument, it just closes,
  // and calling it again does nothing.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Where a child's standard stream goes: /dev/null, or a descriptor of ours.
struct Streams {
  int input = -1;
  int output = -1;
};

// Returns once the program is started, not when it ends; the caller has to reap the pid. Standard
// error is discarded, so an exit status is all a failing program can tell.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments, Streams streams) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.input >= 0) {
    // File actions run in the order they are added: the copies onto 0 and 1 must come before the
    // closing of everything from 3 up, which removes the originals. The copy does not inherit
    // close-on-exec, so it survives into the program.
    posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (streams.output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Listening and connected sockets, open files: a helper (or the browser it starts) must
  // not keep any of them alive after we close ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // No blocked signals, and SIGPIPE as a fresh program expects it (an ignored signal would
  // stay ignored across exec).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // Looks the program up on PATH unless its name holds a slash, and returns the error number
  // instead of setting errno.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error{"exec " + program + ": " + std::strerror(rc)};
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The thread does nothing but sleep in waitpid until the child ends, for as long as that takes,
// and holds no more than the pid, so the caller may return at once.
void reapInBackground(pid_t pid) {
  std::thread([pid] { waitForExit(pid); }).detach();
}

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative timeout would make poll wait without limit: 5 ms past the deadline must give 0, not
  // -5.
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string describeStatus(const std::string& program, int status) {
  if (WIFSIGNALED(status)) return program + ": " + strsignal(WTERMSIG(status));
  return program + ": exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Result<std::string> runChild(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildRun& how) {
  // One deadline covers feeding, reading and the wait for the exit, so a slow stage leaves less
  // time for the next.
  const auto deadline = Clock::now() + how.limit;

  // Standard input is one end of a socket pair rather than a pipe, so that a child that
  // quits without reading cannot kill us with SIGPIPE (send takes MSG_NOSIGNAL).
  Descriptor inputOurs, inputTheirs, outputOurs, outputTheirs;
  if (!how.input.empty()) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Error{std::strerror(errno)};
    inputOurs.reset(pair[0]);
    inputTheirs.reset(pair[1]);
  }
  if (how.captureOutput) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Error{std::strerror(errno)};
    outputOurs.reset(ends[0]);
    outputTheirs.reset(ends[1]);
  }

  // A stream that was not asked for is still -1 here, which spawn turns into /dev/null.
  auto pid = spawn(program, arguments, {inputTheirs.get(), outputTheirs.get()});
  if (!pid) return Error{pid.error()};
  // The child has its own copies now. If we kept the write end of its output open, the pipe would
  // never report its end and the loop below would run into the deadline.
  inputTheirs.reset();
  outputTheirs.reset();
  // Becomes readable when the child ends: a wait with a time limit, without polling.
  Descriptor exited{static_cast<int>(syscall(SYS_pidfd_open, *pid, 0))};

  std::string output;
  std::string_view pending = how.input;
  if (pending.empty()) inputOurs.reset();
  bool timedOut = false;
  // Both directions are served in turn. Sending all the input first could deadlock: the child
  // stops reading while its output pipe is full, and we would not be emptying it.
  while (inputOurs || outputOurs) {
    pollfd watched[2];
    nfds_t count = 0;
    if (inputOurs) watched[count++] = {inputOurs.get(), POLLOUT, 0};
    if (outputOurs) watched[count++] = {outputOurs.get(), POLLIN, 0};
    const int ready = poll(watched, count, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the deadline has passed; a failure of poll other than an interruption ends the
    // run in the same way.
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == inputOurs.get()) {
        // POLLOUT promises room for some bytes, not for all of them; without MSG_DONTWAIT this
        // blocking socket could hold us past the deadline.
        const ssize_t n = send(inputOurs.get(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        // Closing our end tells the child that its input is complete. A child that stopped reading
        // early is no error in itself; its exit status decides.
        if (pending.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) inputOurs.reset();
      } else {
        char buffer[16384];
        const ssize_t n = read(outputOurs.get(), buffer, sizeof buffer);
        if (n > 0) {
          output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          // Zero bytes mean that the last holder of the write end has closed it, including any
          // process the child handed it to.
          outputOurs.reset();
        }
      }
    }
  }

  // Closed streams do not prove that the child has ended, so its exit is awaited with the time
  // that is left.
  if (!timedOut && exited) {
    pollfd end{exited.get(), POLLIN, 0};
    int ready;
    while ((ready = poll(&end, 1, millisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    timedOut = ready == 0;
  }
  if (timedOut) {
    // The child has not been waited for yet, so its pid cannot have passed to another process. The
    // wait after the kill is short and clears the entry.
    kill(*pid, SIGKILL);
    waitForExit(*pid);
    return Error{program + ": no answer in time"};
  }
  const int status = waitForExit(*pid);
  // Output collected from a program that failed is dropped; the caller gets the status text
  // instead.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{describeStatus(program, status)};
  return output;
}

void launchInBackground(const std::string& program, const std::vector<std::string>& arguments) {
  auto pid = spawn(program, arguments, {});
  if (pid) reapInBackground(*pid);
}

// Any line on standard output counts as the signal; its text is not examined. The answer is false
// when the program cannot be started, closes its output first or exceeds the limit.
bool startAndAwaitReady(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  Descriptor ours{ends[0]}, theirs{ends[1]};
  auto pid = spawn(program, arguments, {-1, theirs.get()});
  // Without this a program that quits early would not end the read with 0, and the whole limit
  // would be waited out.
  theirs.reset();
  if (!pid) return false;

  bool ready = false;
  for (;;) {
    pollfd watched{ours.get(), POLLIN, 0};
    const int n = poll(&watched, 1, millisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[256];
    const ssize_t got = read(ours.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Searching each piece by itself is enough for a single character: "rea" followed by "dy\n" is
    // recognised at the second read.
    if (std::memchr(buffer, '\n', static_cast<std::size_t>(got)) != nullptr) {
      ready = true;
      break;
    }
  }
  if (!ready) kill(*pid, SIGKILL);
  // Needed in both cases: a killed child is reaped soon, a ready one whenever it ends. Our read
  // end closes on return, so a program that stays must not go on writing to this output; the
  // clipboard helper switches to /dev/null.
  reapInBackground(*pid);
  return ready;
}

}  // namespace orva::platform
