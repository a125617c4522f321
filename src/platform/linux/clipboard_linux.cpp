// The clipboard's file list on a Linux desktop. On X11 the list is read with xclip and
// offered by orva-clipboard-owner, a small helper of ours (xclip serves one format per
// process, and file managers differ in the one they ask for); on Wayland, with wl-paste and
// wl-copy.
#include "platform/clipboard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdlib>

#include "core/file_uri.hpp"
#include "platform/filesystem.hpp"
#include "platform/processes.hpp"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;

enum class Desktop { x11, wayland, none };

Desktop currentDesktop() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY")) return Desktop::x11;
  if (set("WAYLAND_DISPLAY")) return Desktop::wayland;
  return Desktop::none;
}

// The two forms, in the order they are asked for: the standard list first, then GNOME's.
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds timeLeft(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), 0ms);
}

// A form that is not offered makes the tool fail at once; one that fails at the deadline
// hung, and the list cannot be told.
Result<std::vector<std::string>> readList(Desktop desktop) {
  const auto deadline = Clock::now() + kClipboardToolLimit;
  for (const char* form : {kUriList, kGnomeCopiedFiles}) {
    const std::vector<std::string> arguments =
        desktop == Desktop::x11 ? std::vector<std::string>{"-selection", "clipboard", "-o", "-t", form}
                                : std::vector<std::string>{"--no-newline", "--type", form};
    ChildRun reading;
    reading.captureOutput = true;
    reading.limit = timeLeft(deadline);
    auto payload = runChild(desktop == Desktop::x11 ? "xclip" : "wl-paste", arguments, reading);
    if (!payload) {
      if (timeLeft(deadline) == 0ms) return Error{payload.error()};
      continue;  // this form is not offered (or no clipboard at all)
    }
    return form == kUriList ? pathsFromUriList(*payload) : pathsFromGnomeCopiedFiles(*payload);
  }
  return std::vector<std::string>{};
}

// The helper is installed next to the program; PATH is the fallback.
std::string clipboardOwnerProgram() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<std::size_t>(n));
    folder.resize(folder.rfind('/') + 1);
    std::string beside = folder + "orva-clipboard-owner";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "orva-clipboard-owner";
}

}  // namespace

Result<std::vector<std::string>> getLocalOSClipboardFiles() {
  const Desktop desktop = currentDesktop();
  if (desktop == Desktop::none) return std::vector<std::string>{};
  auto listed = readList(desktop);
  if (!listed) return Error{listed.error()};
  std::vector<std::string> files;
  for (auto& path : *listed) {
    auto info = statPath(path);
    if (info && !info->isDir) files.push_back(std::move(path));
  }
  return files;
}

Status setLocalOSClipboardFile(const std::string& path) {
  if (path.empty()) return success();
  // Relative paths are relative to our working folder; a URI or another program needs it spelt out.
  std::error_code ec;
  const std::string file = std::filesystem::absolute(path, ec).string();
  if (ec) return Error{"clipboard: " + ec.message()};
  switch (currentDesktop()) {
    case Desktop::x11: {
      const std::string owner = clipboardOwnerProgram();
      if (!startAndAwaitReady(owner, {file}, kClipboardToolLimit)) return Error{owner + ": did not take the clipboard in time"};
      return success();
    }
    case Desktop::wayland: {
      // wl-copy offers one form; the standard list is the one Wayland file managers read.
      ChildRun writing;
      writing.input = uriListFor(file);
      writing.limit = kClipboardToolLimit;
      auto copied = runChild("wl-copy", {"--type", kUriList}, writing);
      if (!copied) return Error{copied.error()};
      return success();
    }
    case Desktop::none:
      break;
  }
  return success();
}

}  // namespace orva::platform
