/*
 * Answers questions about the user, the machine and the environment, and runs a program to its
 * end. Where an environment variable applies, it is asked first and an empty HOME or TMPDIR counts
 * as unset. The functions keep no state of their own between calls; a lookup that fails gives an
 * empty string or no value, while runAndWait returns an Error.
 */
#include "platform/os_services.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/local_path.hpp"

extern char** environ;

namespace orva::platform {

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A user without an entry gives return value 0 and a null `found`, so both are tested. The
  // strings of the entry lie in `buffer`; the returned string is a copy.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return "";
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array, which is zeroed, so the name ends in a NUL even if it was cut
  // short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string temporaryFolder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string osName() { return "linux"; }

std::string archName() {
#if defined(__x86_64__)
  // Chosen when compiling, so a 32-bit build reports "386" on a 64-bit machine too.
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  struct utsname info {};
  return uname(&info) == 0 ? info.machine : "";
#endif
}

bool runningAsRoot() { return geteuid() == 0; }

std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    // An empty element means the current folder: "/a::/b" is searched as "/a", "." and "/b".
    // Without a colon, substr takes all that is left.
    std::string_view folder = rest.substr(0, colon);
    std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    struct stat info {};
    // The type is checked as well, because a folder with search permission also passes X_OK.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<int> runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The browser outlives nothing of ours: it must not inherit our listening socket or files.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // Does not search PATH, so `program` must be a path, such as findOnPath returns. The error
  // number is the return value, not errno.
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return Error{std::strerror(started)};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{std::strerror(errno)};
  }
  // The shell's convention: a program killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

void createFolders(const std::string& path) {
  std::string cleaned = cleanPath(PathFlavor::posix, path);
  for (std::size_t i = 1; i <= cleaned.size(); ++i) {
    // An ancestor that exists makes mkdir fail harmlessly and the loop goes on to the next one.
    if (i == cleaned.size() || cleaned[i] == '/') mkdir(cleaned.substr(0, i).c_str(), 0755);
  }
}

// The offset in force at that moment, daylight saving included; east of UTC is positive, so UTC+2
// gives 7200.
long utcOffsetSeconds(long long unixSeconds) {
  std::time_t moment = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&moment, &local);
  return local.tm_gmtoff;
}

}  // namespace orva::platform
