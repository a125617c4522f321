/*
 * Prepares a scratch folder with a fake browser and a home, fills in the environment and starts
 * the program in it. The order matters: the browser must be in place before the launch, because
 * the program looks for it on PATH. The constructor returns only once the ready line has given the
 * port and gateway, and it throws if that line does not come.
 */
#include "running_client.hpp"

#include <sys/stat.h>

#include "serving_program.hpp"

namespace orva::test {

void writeStandInBrowser(const TempDir& folder, const std::string& name) {
  const std::string record = (folder.path() / "browser-args.txt").string();
  // The arguments go to a temporary name first and are then renamed, so a test polling for the
  // record never reads half of it. exec lets sleep take over the shell's process, so killing that
  // one process ends the wait.
  auto script = folder.write("bin/" + name,
                             "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\n"
                             "mv '" + record + ".tmp' '" + record + "'\n"
                             "echo 'stand-in browser started' >&2\n"
                             "exec /bin/sleep 3600\n");
  chmod(script.c_str(), 0755);
}

RunningClient::RunningClient(ClientOptions options) {
  home_ = options.home.empty() ? (scratch_.path() / "home").string() : options.home;
  // Only our own home is created; a caller's folder is used as it is.
  if (options.home.empty()) std::filesystem::create_directories(home_);
  writeStandInBrowser(scratch_, "microsoft-edge");

  Launch launch{options.program.empty() ? clientProgram() : options.program, options.args, options.environment,
                scratch_.str()};
  // emplace leaves an entry that is already there alone, which is how the caller's environment
  // wins.
  launch.environment.emplace("HOME", home_);
  launch.environment.emplace("DISPLAY", std::nullopt);
  launch.environment.emplace("WAYLAND_DISPLAY", std::nullopt);
  launch.environment.emplace("TMPDIR", scratch_.str());
  // Toolkits create their caches under XDG_CACHE_HOME (else ~/.cache): keep the home as the test made it.
  launch.environment.emplace("XDG_CACHE_HOME", (scratch_.path() / "cache").string());
  launch.environment.emplace("PATH", (scratch_.path() / "bin").string() + ":/usr/bin:/bin");
  auto serving = startServing(launch);
  process_ = std::move(serving.process);
  port_ = serving.port;
  gateway_ = serving.gateway;
}

}  // namespace orva::test
