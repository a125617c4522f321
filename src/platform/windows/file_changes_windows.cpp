// Changes to the file system through the W functions. PendingFile keeps a CRT descriptor in
// its `int descriptor_` (from _open_osfhandle, binary mode, not inherited).
#include "platform/file_changes.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>

#include "core/local_path.hpp"
#include "core/text.hpp"
#include "platform/windows/descriptor_writes_windows.hpp"
#include "platform/windows/native_path_windows.hpp"
#include "platform/windows/system_error_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {
namespace {

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The length of the root at the start of a cleaned path, which is never created: "C:\" (3),
// "\" (1), "\\server\share\" (through its separator), the same after a "\\?\" or
// "\\?\UNC\" prefix, 0 for a relative path.
std::size_t rootLength(std::wstring_view path) {
  std::size_t prefix = 0;
  bool share = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    prefix = 8;
    share = true;
  } else if (path.starts_with(L"\\\\?\\")) {
    prefix = 4;
  } else if (path.starts_with(L"\\\\")) {
    prefix = 2;
    share = true;
  }
  const std::wstring_view rest = path.substr(prefix);
  if (share) {
    const std::size_t server = rest.find(L'\\');
    if (server == std::wstring_view::npos) return path.size();
    const std::size_t end = rest.find(L'\\', server + 1);
    return end == std::wstring_view::npos ? path.size() : prefix + end + 1;
  }
  if (rest.size() >= 2 && rest[1] == L':') return prefix + (rest.size() >= 3 && rest[2] == L'\\' ? 3 : 2);
  return prefix == 0 && !rest.empty() && rest[0] == L'\\' ? 1 : prefix;
}

std::string randomSuffix() {
  // random_device draws from the system's generator (rand_s); CREATE_NEW guards the
  // uniqueness of the name either way.
  std::random_device source;
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const unsigned int value = source();
    for (int shift = 28; shift >= 0; shift -= 4) text += hex[(value >> shift) & 0xF];
  }
  return text;
}

// Removes one entry, described by its own attributes (links not followed): a folder's
// content first, a link or junction to a folder by itself, never through it.
Status removeEntry(const std::wstring& path, DWORD attributes) {
  // Read-only files are removed as rm removes them from a writable folder.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY);
    SetFileAttributesW(path.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (folder && !link) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (!isMissing(error)) return systemError("remove", displayPath(path), error);
    } else {
      Status inner = success();
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        inner = removeEntry(path + L'\\' + found.cFileName, found.dwFileAttributes);
      } while (inner && FindNextFileW(search, &found));
      const DWORD error = GetLastError();
      FindClose(search);
      if (!inner) return inner;
      if (error != ERROR_NO_MORE_FILES) return systemError("remove", displayPath(path), error);
    }
  }
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed) {
    const DWORD error = GetLastError();
    if (!isMissing(error)) return systemError("remove", displayPath(path), error);
  }
  return success();
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Status makeFolders(const std::string& path) {
  auto wide = nativePath("mkdir", path);
  if (!wide) return Error{wide.error()};
  if (isFolder(*wide)) return success();
  auto cleaned = nativePath("mkdir", cleanPath(PathFlavor::windows, path));
  if (!cleaned) return Error{cleaned.error()};
  const std::wstring& full = *cleaned;
  // Each ancestor below the root in turn, shortest first; the error names the element that failed.
  for (std::size_t i = rootLength(full) + 1; i <= full.size(); ++i) {
    if (i != full.size() && full[i] != L'\\') continue;
    const std::wstring step = full.substr(0, i);
    if (CreateDirectoryW(step.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    // Also a folder that exists where creating it is refused (ERROR_ACCESS_DENIED).
    if (isFolder(step)) continue;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
      return Error{errorText("mkdir", displayPath(step), "not a directory")};
    return systemError("mkdir", displayPath(step), error);
  }
  // A root is never created: a drive or share that is not there ends here.
  if (!isFolder(full)) return systemError("mkdir", path, ERROR_PATH_NOT_FOUND);
  return success();
}

Status removeTree(const std::string& path) {
  const std::string last = baseName(PathFlavor::windows, path);
  if (last == "." || last == "..") return systemError("remove", path, ERROR_INVALID_NAME);
  auto wide = nativePath("remove", path);
  if (!wide) return Error{wide.error()};
  // Separators at the end would make a link to a folder be read as the folder it points to.
  std::wstring target = *wide;
  while (target.size() > rootLength(target) && (target.back() == L'\\' || target.back() == L'/')) target.pop_back();
  // A tree may be deeper than a plain path can reach.
  target = extendedLengthPath(std::move(target));
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (isMissing(error)) return success();
    return systemError("remove", path, error);
  }
  return removeEntry(target, attributes);
}

Result<bool> renameFile(const std::string& from, const std::string& to, bool replace) {
  auto source = nativePath("rename", from);
  if (!source) return Error{source.error()};
  auto target = nativePath("rename", to);
  if (!target) return Error{target.error()};
  if (MoveFileExW(source->c_str(), target->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
  const DWORD error = GetLastError();
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return false;
  return systemError("rename", to, error);
}

Result<PendingFile> PendingFile::create(const std::string& folder) {
  for (int attempt = 0;; ++attempt) {
    std::string path = joinPath(PathFlavor::windows, folder, ".orva-download-" + randomSuffix() + ".part");
    auto wide = nativePath("open", path);
    if (!wide) return Error{wide.error()};
    // Hidden until complete, so that the file manager does not show a half-written file.
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY | _O_NOINHERIT);
      if (descriptor < 0) {
        CloseHandle(file);
        DeleteFileW(wide->c_str());
        return crtError("open", path);
      }
      return PendingFile(descriptor, std::move(path));
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 8)
      return systemError("open", path, error);
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)), kept_(other.kept_) {
  other.descriptor_ = -1;
  other.kept_ = true;
}

PendingFile::~PendingFile() {
  if (descriptor_ >= 0) _close(descriptor_);
  if (!kept_) {
    if (auto wide = toWide(path_)) DeleteFileW(wide->c_str());
  }
}

Status PendingFile::write(std::string_view data) {
  return writeAllToDescriptor(descriptor_, path_, data);
}

Status PendingFile::keepAs(const std::string& finalPath) {
  if (descriptor_ >= 0) _close(descriptor_);
  descriptor_ = -1;
  auto from = nativePath("rename", path_);
  if (!from) return Error{from.error()};
  auto to = nativePath("rename", finalPath);
  if (!to) return Error{to.error()};
  // Shown under its real name. No MOVEFILE_WRITE_THROUGH: within one folder the move is a
  // rename (it only waits for copies across volumes, which are not allowed here), and the
  // Linux rename does not flush either.
  SetFileAttributesW(from->c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING))
    return systemError("rename", finalPath, GetLastError());
  kept_ = true;
  return success();
}

}  // namespace orva::platform
