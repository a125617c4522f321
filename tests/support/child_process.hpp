#pragma once
// A real child process for tests: argument vector, extra environment, standard error
// captured line by line.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

// Variables to set (a value) or remove (nullopt) on top of this process's environment.
using Environment = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` made, as NAME=value entries for a child.
std::vector<std::string> environmentWith(const Environment& changes);

struct Launch {
  std::string program;
  std::vector<std::string> args;
  Environment environment;
  std::string workingDirectory;
};

class ChildProcess {
 public:
  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();  // kills the child if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until a line containing `text` appears on standard error; returns that line.
  std::optional<std::string> waitForLine(const std::string& text,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until a line matching `pattern` (anywhere in it) appears on standard error; returns that line.
  std::optional<std::string> waitForLineMatching(const std::regex& pattern,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the exit status (as from WEXITSTATUS, or 128+signal); nullopt when it does not end in time.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void terminate(int signal = 15);
  // Signals the child and everything it started.
  void terminateGroup(int signal = 15);

  // Every line so far, without the date/time prefix when `stripPrefix`.
  std::vector<std::string> lines(bool stripPrefix = false);

 private:
  void readStandardError(int fd);
  template <class Matches>
  std::optional<std::string> waitForLineWhere(Matches matches, std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool streamClosed_ = false;
  std::optional<int> exitStatus_;
};

// The program under test (ORVA_CLIENT in the environment, set by CTest).
std::string clientProgram();

// Removes the "2006/01/02 15:04:05 " prefix of a log line.
std::string withoutLogPrefix(const std::string& line);

}  // namespace orva::test
