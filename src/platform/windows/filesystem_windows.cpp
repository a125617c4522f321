// Files and folders through the W functions. File keeps a CRT descriptor in its `int
// descriptor_` (from _open_osfhandle, binary mode, not inherited), so it is read and written
// with _read/_write/_lseeki64 and closed with _close, like the POSIX descriptor on Linux.
#include "platform/filesystem.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/text.hpp"
#include "platform/windows/descriptor_writes_windows.hpp"
#include "platform/windows/native_path_windows.hpp"
#include "platform/windows/owned_handle_windows.hpp"
#include "platform/windows/system_error_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {
namespace {

// FILETIME counts 100 ns intervals since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

FileTime fileTimeFrom(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
      kTicksFrom1601To1970;
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {  // before 1970: the nanoseconds still count forwards
    --seconds;
    rest += kTicksPerSecond;
  }
  return {seconds, rest * 100};
}

FileInfo infoFrom(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  FileInfo info;
  info.isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.isDir ? 0 : static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
  info.modified = fileTimeFrom(written);
  return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A CRT descriptor that owns `handle`, or -1 (the handle is then still ours to close).
int descriptorFor(HANDLE handle, int flags) {
  return _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
}

// "<folder>\*", the pattern that lists a folder; "C:\" gives "C:\*" and "C:" the root's too.
std::wstring listingPattern(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + L'*';
}

}  // namespace

Result<FileInfo> statPath(const std::string& path) {
  auto wide = nativePath("stat", path);
  if (!wide) return Error{wide.error()};
  // Opening the path (not the link) gives the target's details; backup semantics let a
  // folder be opened too.
  OwnedHandle file(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION details{};
  if (file.valid() && GetFileInformationByHandle(file.get(), &details)) {
    return infoFrom(details.dwFileAttributes, details.nFileSizeHigh, details.nFileSizeLow, details.ftLastWriteTime);
  }
  const DWORD error = GetLastError();
  // Files the system keeps open without sharing (pagefile.sys) cannot be opened, but their
  // directory entry can be read; for anything but a link that entry is the answer.
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  if (GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &entry) &&
      (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return infoFrom(entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, entry.ftLastWriteTime);
  }
  return systemError("stat", path, error);
}

Result<std::vector<FolderEntry>> readFolder(const std::string& path) {
  auto wide = nativePath("open", path);
  if (!wide) return Error{wide.error()};
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(listingPattern(*wide).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> entries;
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error = ERROR_DIRECTORY;  // a file, not a folder
    } else if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES) {
      return entries;  // an empty drive root has no "." or ".." to find either
    }
    return systemError("open", path, error);
  }
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      FolderEntry entry;
      entry.name = toUtf8(name);
      // The entry itself: a link to a folder is listed as the folder entry it is, with the
      // link's own size and time.
      entry.info = infoFrom(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
      entry.isDir = entry.info.isDir;
      entry.detailsKnown = true;
      entries.push_back(std::move(entry));
    }
    if (!FindNextFileW(search, &found)) {
      const DWORD error = GetLastError();
      FindClose(search);
      if (error == ERROR_NO_MORE_FILES) break;
      return systemError("readdirent", path, error);
    }
  }
  return entries;
}

FileTime currentTime() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return fileTimeFrom(now);
}

Result<File> File::openForReading(const std::string& path) {
  // Only files on a disk: a device ("NUL", "CON", "COM1") may never end or never answer,
  // holding a worker for good; a folder has no content to read.
  const auto notRegular = [&] { return Error{errorText("read", path, "not a regular file")}; };
  auto wide = nativePath("open", path);
  if (!wide) return Error{wide.error()};
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return notRegular();
  // Shared for deleting too, so that a file being read can be renamed or removed, as on POSIX.
  OwnedHandle file(
      CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return systemError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION details{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &details) ||
      (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return notRegular();
  const int descriptor = descriptorFor(file.get(), _O_RDONLY);
  if (descriptor < 0) return crtError("open", path);
  file.release();
  return File(descriptor, path);
}

Result<File> File::openForWriting(const std::string& path, bool truncate) {
  auto wide = nativePath("open", path);
  if (!wide) return Error{wide.error()};
  // OPEN_ALWAYS and then cutting the content, rather than CREATE_ALWAYS, which refuses a
  // hidden file and resets the attributes of an existing one.
  OwnedHandle file(
      CreateFileW(wide->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return systemError("open", path, GetLastError());
  if (truncate && !SetEndOfFile(file.get())) return systemError("truncate", path, GetLastError());
  const int descriptor = descriptorFor(file.get(), _O_WRONLY);
  if (descriptor < 0) return crtError("open", path);
  file.release();
  return File(descriptor, path);
}

File::File(File&& other) noexcept : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
  other.descriptor_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = other.descriptor_;
    path_ = std::move(other.path_);
    other.descriptor_ = -1;
  }
  return *this;
}

File::~File() {
  if (descriptor_ >= 0) _close(descriptor_);
}

Status File::seek(std::int64_t offset) {
  _doserrno = 0;
  if (_lseeki64(descriptor_, offset, SEEK_SET) < 0) return crtError("seek", path_);
  return success();
}

Result<std::int64_t> File::seekToEnd() {
  _doserrno = 0;
  const __int64 position = _lseeki64(descriptor_, 0, SEEK_END);
  if (position < 0) return crtError("seek", path_);
  return static_cast<std::int64_t>(position);
}

Result<std::size_t> File::readSome(std::span<char> buffer) {
  const unsigned int size = buffer.size() > INT_MAX ? INT_MAX : static_cast<unsigned int>(buffer.size());
  _doserrno = 0;
  const int n = _read(descriptor_, buffer.data(), size);
  if (n < 0) return crtError("read", path_);
  return static_cast<std::size_t>(n);
}

Status File::writeAll(std::string_view data) {
  return writeAllToDescriptor(descriptor_, path_, data);
}

}  // namespace orva::platform
