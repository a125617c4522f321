#pragma once
// The real program serving the local endpoints for the bridge tests: a RunningClient whose
// gateway refuses unless the test gives one, with calls to its endpoints and a view of the
// files it holds open.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http_client.hpp"
#include "json_reply.hpp"
#include "refusing_port.hpp"
#include "running_client.hpp"

namespace orva::test {

struct BridgeOptions {
  std::vector<std::string> args;  // e.g. {"-server", url}; a refusing gateway when empty
  Environment environment;        // on top of the launcher's
};

class BridgeClient {
 public:
  explicit BridgeClient(BridgeOptions options = {});

  unsigned short port() const { return client_.port(); }
  // The gateway the program adopted at start-up.
  const std::string& gateway() const { return client_.gateway(); }
  pid_t pid() const { return client_.process().pid(); }
  const std::filesystem::path& home() const { return home_; }
  // Stand-ins placed here are found first on the program's PATH.
  std::filesystem::path bin() const { return client_.bin(); }
  std::filesystem::path downloads() const { return home_ / "Downloads"; }
  // The program's working folder, which relative paths are relative to.
  const std::filesystem::path& workFolder() const { return client_.scratch().path(); }

  Reply post(const std::string& target, const std::string& body) const;
  Reply get(const std::string& target) const;
  Reply call(const std::string& method, const std::string& target, const std::string& body = "") const;

  // The files the program holds open whose path lies under `folder`.
  std::vector<std::string> openFilesUnder(const std::filesystem::path& folder) const;

 private:
  RefusingPort noGateway_;
  RunningClient client_;
  std::filesystem::path home_;
};

}  // namespace orva::test
