/*
 * Makes changes to the file system through Linux system calls, with std::filesystem for recursive
 * removal, and turns failures into Error values that pair an operation with the path it failed on.
 * New content goes through PendingFile: create, write as often as needed, then keepAs, which
 * closes the file and renames it into place. The descriptor and the kept flag tell the destructor
 * what is left to do, so an object dropped before keepAs succeeds deletes its partial file.
 */
#include "platform/file_changes.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/local_path.hpp"
#include "core/text.hpp"

namespace orva::platform {
namespace {

// The error number is a parameter, so a caller can pass a saved errno or pick one itself, such as
// ENOTDIR or EINVAL.
Error systemError(std::string_view operation, std::string_view path, int error) {
  return Error{errorText(operation, path, std::strerror(error))};
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string randomSuffix() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the uniqueness of the name matters; O_EXCL guards it either way.
    const auto fallback = static_cast<unsigned long long>(getpid()) ^ reinterpret_cast<std::uintptr_t>(&bytes);
    std::memcpy(bytes, &fallback, sizeof bytes);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += hex[b >> 4];
    text += hex[b & 0xF];
  }
  return text;
}

}  // namespace

Status makeFolders(const std::string& path) {
  if (isFolder(path)) return success();
  const std::string cleaned = cleanPath(PathFlavor::posix, path);
  // Each ancestor in turn, shortest first; the error names the element that failed.
  for (std::size_t i = 1; i <= cleaned.size(); ++i) {
    // Stops only where an element ends: for "/a/b" the steps are "/a" (i = 2) and "/a/b" (i = 4).
    // Starting at 1 keeps the leading slash from yielding an empty step.
    if (i != cleaned.size() && cleaned[i] != '/') continue;
    const std::string step = cleaned.substr(0, i);
    if (::mkdir(step.c_str(), 0755) == 0) continue;
    // Saved first, because the stat inside isFolder may overwrite errno.
    const int error = errno;
    if (error == EEXIST) {
      if (isFolder(step)) continue;
      return systemError("mkdir", step, ENOTDIR);
    }
    if (isFolder(step)) continue;  // e.g. a read-only ancestor that exists
    return systemError("mkdir", step, error);
  }
  return success();
}

Status removeTree(const std::string& path) {
  const std::string last = baseName(PathFlavor::posix, path);
  if (last == "." || last == "..") return systemError("remove", path, EINVAL);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error{errorText("remove", path, ec.message())};
  return success();
}

Result<bool> renameFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) {
    if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename", to, errno);
    return true;
  }
  // The flag makes the test for a taken name and the rename one atomic step; a separate test would
  // leave a gap in which another process could create the file.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  if (error != EINVAL && error != ENOSYS) return systemError("rename", to, error);
  // A file system without that flag: a new link fails just as atomically on a name in use.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    if (error == EEXIST) return false;
    return systemError("rename", to, error);
  }
  if (::unlink(from.c_str()) != 0) return systemError("rename", from, errno);
  return true;
}

Result<PendingFile> PendingFile::create(const std::string& folder) {
  for (int attempt = 0;; ++attempt) {
    std::string path = joinPath(PathFlavor::posix, folder, ".orva-download-" + randomSuffix() + ".part");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return PendingFile(fd, std::move(path));
    // Only a name collision is worth another try, with a fresh suffix; the ninth collision
    // (attempt 8) is reported.
    if (errno != EEXIST || attempt == 8) return systemError("open", path, errno);
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)), kept_(other.kept_) {
  // The source must neither close the descriptor nor delete the file, since both now belong to the
  // new object.
  other.descriptor_ = -1;
  other.kept_ = true;
}

PendingFile::~PendingFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!kept_) ::unlink(path_.c_str());
}

Status PendingFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(descriptor_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", path_, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

Status PendingFile::keepAs(const std::string& finalPath) {
  ::close(descriptor_);
  // Cleared before the rename, so that the destructor cannot close a number that may have been
  // reused by then. If the rename fails, kept_ is still false and the destructor removes the file.
  descriptor_ = -1;
  if (::rename(path_.c_str(), finalPath.c_str()) != 0) return systemError("rename", finalPath, errno);
  kept_ = true;
  return success();
}

}  // namespace orva::platform
