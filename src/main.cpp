// The program's start-up sequence: options, banner, gateway discovery, the loopback server,
// the optional self-test, the window, and the exit.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/routes.hpp"
#include "build_settings.hpp"
#include "core/gateway_url.hpp"
#include "core/log.hpp"
#include "core/options.hpp"
#include "net/gateway_address.hpp"
#include "net/health_probe.hpp"
#include "net/local_server.hpp"
#include "net/self_test.hpp"
#include "platform/memory.hpp"
#include "platform/os_services.hpp"
#include "window/window_host.hpp"

namespace {

// The padding brings both titles to the 66 columns of the rules: 12 + 38 + 16 and 11 + 42 + 13.
const std::string kBanner[] = {
    std::string(66, '='),
    std::string(12, ' ') + "ORVA ON-PREM NATIVE CLIENT APPLICATION" + std::string(16, ' '),
    std::string(11, ' ') + "Enterprise Desktop Remote Access & Control" + std::string(13, ' '),
    std::string(66, '='),
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orva;
  const GatewayPresets presets{ORVA_DEFAULT_GATEWAY_URL, ORVA_PRESET_OVERLAY_ADDRESS, ORVA_PRESET_PRIVATE_ADDRESS};
  const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
  const std::string program = arguments.empty() ? "orva-client" : arguments.front();

  // The program name is skipped only when there is one, as begin() + 1 on an empty vector is out
  // of range.
  const auto parsed = parseCommandLine(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()), presets.defaultURL);
  // Leaves before the gateway is probed: help exits with 0, a bad command line prints its error
  // first and exits with 2.
  if (parsed.outcome != ParsedCommandLine::Outcome::run) {
    const bool help = parsed.outcome == ParsedCommandLine::Outcome::help;
    if (!help) std::fprintf(stderr, "%s\n", parsed.error.c_str());
    std::fputs(usageText(program, presets.defaultURL).c_str(), stderr);
    return help ? 0 : 2;
  }
  const Options& options = parsed.options;

  for (const std::string& line : kBanner) log::line(line);

  auto gateway = std::make_shared<GatewayAddress>();
  // Set before the router gets this shared object, so the first request already finds an address.
  gateway->set(probeHealthyGateway(options.server, presets));

  // File transfers handle a large buffer or three per request; keep them for the next one.
  // Set before the server starts its threads.
  platform::keepTransferBuffersForReuse();
  // Port 0 lets the system pick a free port, so the real number is read back for the log line, the
  // self-test and the page's URL.
  auto server = net::LocalServer::bindLoopback(0);
  if (!server) log::fatal(std::string(log::kTag) + "Failed to bind local UI server: " + server.error());
  const unsigned short port = (*server)->port();
  log::line(std::string(log::kTag) + "Embedded UI Engine active at http://127.0.0.1:" + std::to_string(port) +
            " (Gateway: " + gateway->get() + ")");

  (*server)->start(app::buildRouter(gateway));

  if (options.testInit) net::runSelfTest(port);

  // Read afresh, as the address can be switched once the server runs.
  const std::string gatewayURL = gateway->get();
  const bool shown = window::runPlatformNativeWindow({"ORVA On-Prem Client", options.width, options.height,
                                                      pageURL(port, gatewayURL), gatewayURL, options.testInit});

  // Requests still in flight (a long download, say) are not waited for.
  if (!shown) {
    log::line(std::string(log::kTag) + "Nothing could show the console; closing.");
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and need not flush stdio, hence the flush before
    // it. Status 1 tells the caller that no window was shown.
    std::_Exit(1);
  }
  log::line(std::string(log::kTag) + "Desktop application closed cleanly.");
  std::fflush(stderr);
  std::_Exit(0);
}
