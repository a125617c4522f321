/*
 * Runs the client program for a test and talks to it over HTTP, with a new connection for each
 * request. The options become launch options before the program starts, and what it holds open is
 * read from /proc.
 */
#include "bridge_client.hpp"

namespace orva::test {
namespace {

ClientOptions launchOptions(BridgeOptions options, const RefusingPort& noGateway) {
  ClientOptions launch;
  launch.args = options.args.empty() ? std::vector<std::string>{"-server", noGateway.url()} : std::move(options.args);
  launch.environment = std::move(options.environment);
  // With a display given for the clipboard, keep the window toolkit off it all the same.
  launch.environment.emplace("GDK_BACKEND", "wayland");
  return launch;
}

}  // namespace

// Members are built in declaration order, so noGateway_ already has its address when the launch
// options need it.
BridgeClient::BridgeClient(BridgeOptions options)
    : client_(launchOptions(std::move(options), noGateway_)), home_(client_.home()) {}

Reply BridgeClient::call(const std::string& method, const std::string& target, const std::string& body) const {
  return send(port(), {method, target, {}, body});
}

Reply BridgeClient::post(const std::string& target, const std::string& body) const { return call("POST", target, body); }

Reply BridgeClient::get(const std::string& target) const { return call("GET", target); }

std::vector<std::string> BridgeClient::openFilesUnder(const std::filesystem::path& folder) const {
  std::vector<std::string> open;
  const std::string prefix = folder.string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/fd")) {
    std::error_code ec;
    // A descriptor can be closed between the listing and this read; the error then skips it.
    // Sockets and pipes give names such as "socket:[123]", which match no absolute folder.
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with(prefix)) open.push_back(target);
  }
  return open;
}

}  // namespace orva::test
