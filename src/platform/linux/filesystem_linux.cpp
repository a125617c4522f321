/*
 * Reads file details, folder listings and file contents, and writes files, through POSIX calls
 * whose failures become Error values. Paths holding a NUL are turned away before the system sees
 * them. A File owns one descriptor from opening to destruction, and its methods share the kernel's
 * file position: a seek decides where the next readSome or writeAll takes place, and both of these
 * move it on.
 */
#include "platform/filesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/text.hpp"

namespace orva::platform {
namespace {

Error systemError(std::string_view operation, std::string_view path, int error) {
  return Error{errorText(operation, path, std::strerror(error))};
}

// The system reads a path up to its first NUL, so "~/a.txt\0.bak" would name "~/a.txt":
// such a path names nothing.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Describes whatever the caller's stat call examined: for a link, statPath passes in the target's
// data and readFolder the link's own.
FileInfo infoFrom(const struct stat& st) {
  FileInfo info;
  info.isDir = S_ISDIR(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  return info;
}

}  // namespace

Result<FileInfo> statPath(const std::string& path) {
  struct stat st {};
  if (holdsNul(path)) return systemError("stat", path, EINVAL);
  if (::stat(path.c_str(), &st) != 0) return systemError("stat", path, errno);
  return infoFrom(st);
}

Result<std::vector<FolderEntry>> readFolder(const std::string& path) {
  if (holdsNul(path)) return systemError("open", path, EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open", path, errno);
  // On success the stream owns the descriptor and closedir closes it; only when this call fails
  // must it be closed by hand.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return systemError("fdopendir", path, error);
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // clearing it first is what tells the two apart.
    errno = 0;
    struct dirent* item = readdir(dir);
    if (item == nullptr) {
      if (errno != 0) {
        int error = errno;
        closedir(dir);
        return systemError("readdirent", path, error);
      }
      break;
    }
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat st {};
    // Looked up relative to the open folder, so the details belong to this folder even if its path
    // is renamed meanwhile. A link to a folder comes out with isDir false.
    if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.detailsKnown = true;
      entry.info = infoFrom(st);
      entry.isDir = entry.info.isDir;
    } else {
      // The entry is still listed, with the type the folder itself records; where the file system
      // records none, isDir stays false.
      entry.isDir = item->d_type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return entries;
}

FileTime currentTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

Result<File> File::openForReading(const std::string& path) {
  // Only regular files: a device may never end (/dev/zero) and a FIFO or terminal may never
  // answer, either holding a worker for good. Checked before the open, since opening a FIFO
  // waits for a writer, and after it, on what was opened (O_NONBLOCK keeps that open short).
  const auto notRegular = [&] { return Error{errorText("read", path, "not a regular file")}; };
  if (holdsNul(path)) return systemError("open", path, EINVAL);
  struct stat st {};
  // A failing stat is not reported here: the open below meets the problem itself and supplies the
  // error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return systemError("open", path, errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular();
  }
  return File(fd, path);
}

Result<File> File::openForWriting(const std::string& path, bool truncate) {
  if (holdsNul(path)) return systemError("open", path, EINVAL);
  // Without `truncate` the old content stays and writing starts at offset 0: 3 bytes written to a
  // 10-byte file leave its last 7 in place unless the caller seeks first.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return systemError("open", path, errno);
  return File(fd, path);
}

File::File(File&& other) noexcept : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
  other.descriptor_ = -1;
}

File& File::operator=(File&& other) noexcept {
  // Moving an object onto itself would otherwise close its descriptor and then lose it.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    path_ = std::move(other.path_);
    other.descriptor_ = -1;
  }
  return *this;
}

File::~File() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status File::seek(std::int64_t offset) {
  if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) return systemError("seek", path_, errno);
  return success();
}

Result<std::int64_t> File::seekToEnd() {
  off_t position = ::lseek(descriptor_, 0, SEEK_END);
  if (position < 0) return systemError("seek", path_, errno);
  return static_cast<std::int64_t>(position);
}

// May return fewer bytes than the buffer holds before the end is reached, so callers must loop
// until 0. An empty buffer also gives 0, which then says nothing about the end.
Result<std::size_t> File::readSome(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(descriptor_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return systemError("read", path_, errno);
  }
}

// The system may accept part of the data: if it takes 6 of 10 bytes, the next round passes the
// remaining 4. After an error, the part already accepted stays in the file.
Status File::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(descriptor_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", path_, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

}  // namespace orva::platform
