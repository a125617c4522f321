#pragma once
// A stand-in for a program the client launches (xdg-open, wl-copy, a file manager): every run
// records its arguments, which the test reads back in order.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace orva::test {

// Records the argument vectors of a stand-in program: install() writes an executable
// `name` into a folder; every run sends its arguments here and exits with `exitStatus`.
class LaunchRecorder {
 public:
  LaunchRecorder();
  ~LaunchRecorder();
  LaunchRecorder(const LaunchRecorder&) = delete;
  LaunchRecorder& operator=(const LaunchRecorder&) = delete;

  // With `waitFor`, the stand-in keeps running after recording until that process ends.
  void install(const std::filesystem::path& folder, const std::string& name, int exitStatus = 0,
               pid_t waitFor = 0) const;
  // The same, with what the program got on its standard input as the record's last line.
  void installReadingInput(const std::filesystem::path& folder, const std::string& name) const;
  // The next recorded run: the program's name followed by its arguments; nullopt when none
  // comes within `limit`.
  std::optional<std::vector<std::string>> next(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  TempDir folder_;
  std::filesystem::path fifo_;
  int readEnd_ = -1;
  int keepOpen_ = -1;
  std::string pending_;
};

}  // namespace orva::test
