/*
 * Lets a test see which programs were launched and with what arguments. Small shell scripts take
 * the programs' places, and each run writes one record to a FIFO: the name, the arguments one per
 * line, then a line holding only the byte 036. The reader collects these bytes in a buffer and
 * cuts off one record per call, so further records wait there for later calls. The scripts contain
 * the FIFO's path, so the recorder has to outlive their runs.
 */
#include "launch_recorder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace orva::test {
namespace {

using Clock = std::chrono::steady_clock;

// The temporary stream is closed at the end of its statement, so the script is complete before it
// becomes executable.
void writeExecutable(const std::filesystem::path& path, const std::string& script) {
  std::ofstream(path) << script;
  chmod(path.c_str(), 0755);
}

// Single-quoted for sh.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

LaunchRecorder::LaunchRecorder() {
  fifo_ = folder_.path() / "launches";
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Our own writer keeps the FIFO from reporting an end between two launches.
  readEnd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  keepOpen_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

LaunchRecorder::~LaunchRecorder() {
  close(keepOpen_);
  close(readEnd_);
}

void LaunchRecorder::install(const std::filesystem::path& folder, const std::string& name, int exitStatus,
                             pid_t waitFor) const {
  // One write per run, so that runs at the same time do not mix; the FIFO is opened for
  // reading and writing, which never blocks.
  writeExecutable(folder / name,
                  "#!/bin/sh\n"
                  "record=$(printf '%s\\n' " + shellQuoted(name) + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
                  "printf '%s\\n\\036\\n' \"$record\" 1<>" + shellQuoted(fifo_.string()) + "\n" +
                  (waitFor > 0 ? "tail --pid=" + std::to_string(waitFor) + " -f /dev/null\n" : "") +
                  "exit " + std::to_string(exitStatus) + "\n");
}

// The script reads its input to the end before recording, so a record appears only once the
// launcher has closed that input.
void LaunchRecorder::installReadingInput(const std::filesystem::path& folder, const std::string& name) const {
  writeExecutable(folder / name,
                  "#!/bin/sh\n"
                  "input=$(cat)\n"
                  "record=$(printf '%s\\n' " + shellQuoted(name) + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
                  "printf '%s\\n%s\\n\\036\\n' \"$record\" \"$input\" 1<>" + shellQuoted(fifo_.string()) + "\n");
}

std::optional<std::vector<std::string>> LaunchRecorder::next(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  static constexpr std::string_view kEnd = "\n\036\n";
  for (;;) {
    if (const auto end = pending_.find(kEnd); end != std::string::npos) {
      std::vector<std::string> record;
      std::string_view text(pending_.data(), end);
      while (true) {
        const auto nl = text.find('\n');
        record.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
      }
      // Only the record and its end mark go; bytes of a following record stay for the next call.
      pending_.erase(0, end + kEnd.size());
      return record;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd watched{readEnd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&watched, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(readEnd_, buffer, sizeof buffer);
    if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace orva::test
