#pragma once
// The real program serving the local endpoints for the bridge tests, with a fresh home
// folder, stand-in programs first on PATH, and (for the clipboard) a virtual X server.

#include <sys/types.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "http_client.hpp"
#include "temp_dir.hpp"

namespace orva::test {

// A loopback port on which nothing listens for as long as the object lives: connections to it
// are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  unsigned short port_ = 0;
};

struct BridgeOptions {
  std::vector<std::string> args;  // e.g. {"-server", url}; a refusing gateway when empty
  std::map<std::string, std::optional<std::string>> environment;  // on top of ours
};

class BridgeClient {
 public:
  explicit BridgeClient(BridgeOptions options = {});

  unsigned short port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  const std::filesystem::path& home() const { return home_; }
  // Stand-ins placed here are found first on the program's PATH.
  const std::filesystem::path& bin() const { return bin_; }
  std::filesystem::path downloads() const { return home_ / "Downloads"; }
  // The program's working folder, which relative paths are relative to.
  const std::filesystem::path& workFolder() const { return scratch_.path(); }

  Reply post(const std::string& target, const std::string& body) const;
  Reply get(const std::string& target) const;
  Reply call(const std::string& method, const std::string& target, const std::string& body = "") const;

  // The files the program holds open whose path lies under `folder`.
  std::vector<std::string> openFilesUnder(const std::filesystem::path& folder) const;

 private:
  RefusingPort noGateway_;
  TempDir scratch_;
  std::filesystem::path home_;
  std::filesystem::path bin_;
  std::unique_ptr<ChildProcess> process_;
  unsigned short port_ = 0;
};

// The JSON object of a reply (the whole body must be one JSON value and a newline).
boost::json::object replyObject(const Reply& reply);

// A JSON request body with the given members, in order.
std::string jsonBody(const boost::json::object& members);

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

// A virtual X server of its own (Xvfb on the first free display), stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a program to its end with DISPLAY set; its standard output.
std::string runTool(const std::vector<std::string>& argv, const std::string& display, int* exitStatus = nullptr);

// Random bytes (fixed seed per call site) for content checks.
std::string randomBytes(std::size_t size, unsigned seed);

// SHA-256 of bytes or of a file, as hex.
std::string sha256Hex(std::string_view bytes);
std::string sha256OfFile(const std::filesystem::path& path);

}  // namespace orva::test
