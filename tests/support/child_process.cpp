/*
 * Starts a program in its own process group, with its standard error on a pipe that a reader
 * thread splits into lines. Waiting callers sleep on one condition variable, notified for each
 * line and at the end of the stream, so they stop early when no more lines can come. The lines and
 * the end flag are shared under mutex_; the exit status is not, so waiting for the exit and
 * terminating belong to one thread. Teardown kills the group, collects the child and then joins
 * the reader.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace orva::test {

std::vector<std::string> environmentWith(const Environment& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    // Split at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries without one
    // are dropped.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

ChildProcess::ChildProcess(const Launch& launch) {
  std::vector<std::string> envStrings = environmentWith(launch.environment);
  // These pointers lead into envStrings, which must stay unchanged until the spawn; the same holds
  // for argv and argStrings.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{launch.program};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 2 lacks the
  // flag and survives.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!launch.workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory.c_str());
  // A group of its own, so that whatever it starts is ended with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's pid the group's number, which is what lets kill(-pid_) reach the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Returns the error number itself, so rc and not errno goes into the message.
  int rc = posix_spawn(&pid_, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, the reader would never see the end of the stream.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + launch.program + ": " + std::strerror(rc));
  }
  // Started after the last throw, since the destructor does not run for a failed constructor. The
  // thread owns the read end and closes it.
  reader_ = std::thread([this, fd = pipeFds[0]] { readStandardError(fd); });
}

ChildProcess::~ChildProcess() {
  // The whole group at once: a process the child started (a stand-in browser) would otherwise
  // keep the standard error pipe open, and the wait for the child's last lines would run out.
  kill(-pid_, SIGKILL);
  // A zero limit checks once without sleeping. If the child is not collected yet, it is signalled
  // by its own pid and given up to ten seconds.
  if (!waitForExit(std::chrono::milliseconds(0))) {
    terminate(SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::readStandardError(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t nl;
    // One read can bring several lines or part of one: "a\nb" stores "a" and keeps "b" for the
    // next read.
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  // Last text without a newline still counts as a line.
  if (!pending.empty()) lines_.push_back(pending);
  streamClosed_ = true;
  changed_.notify_all();
}

// Looks through all lines from the start at each wake-up, so a line that came before the call also
// matches and the earliest match wins. Gives nullopt at the limit, or once the stream has closed
// without a match.
template <class Matches>
std::optional<std::string> ChildProcess::waitForLineWhere(Matches matches, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_) {
      if (matches(line)) {
        found = line;
        return true;
      }
    }
    return streamClosed_;
  });
  return found;
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds limit) {
  return waitForLineWhere([&](const std::string& line) { return line.find(text) != std::string::npos; }, limit);
}

std::optional<std::string> ChildProcess::waitForLineMatching(const std::regex& pattern,
                                                             std::chrono::milliseconds limit) {
  return waitForLineWhere([&](const std::string& line) { return std::regex_search(line, pattern); }, limit);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  // The system hands out the status once, so later calls answer from the stored value.
  if (exitStatus_) return exitStatus_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGKILL, signal 9, gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The reader thread may still hold the child's last lines; callers read them next. A
      // process the child left behind can keep the pipe open, hence the bound.
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(2), [&] { return streamClosed_; });
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Child exit has no descriptor to wait on here; poll it at a short interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::terminate(int signal) {
  // Once the child is collected, its pid may belong to another process.
  if (!exitStatus_) kill(pid_, signal);
}

// Does not look at the exit status, because the group can outlive the child that leads it.
void ChildProcess::terminateGroup(int signal) { kill(-pid_, signal); }

std::vector<std::string> ChildProcess::lines(bool stripPrefix) {
  std::lock_guard lock(mutex_);
  if (!stripPrefix) return lines_;
  std::vector<std::string> out;
  for (const auto& line : lines_) out.push_back(withoutLogPrefix(line));
  return out;
}

std::string clientProgram() {
  const char* path = std::getenv("ORVA_CLIENT");
  if (path == nullptr) throw std::runtime_error("ORVA_CLIENT is not set");
  return path;
}

std::string withoutLogPrefix(const std::string& line) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  // Only a prefix at the very start is removed; other lines come back unchanged.
  return std::regex_replace(line, prefix, "", std::regex_constants::format_first_only);
}

}  // namespace orva::test
