#pragma once
// File and folder access for the local endpoints. Errors carry the system's text, naming the
// operation and the path ("open /x: no such file or directory").

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orva::platform {

struct FileTime {
  std::int64_t seconds = 0;  // since 1970-01-01 UTC
  std::int64_t nanoseconds = 0;
};

struct FileInfo {
  bool isDir = false;
  std::int64_t size = 0;
  FileTime modified;
};

struct FolderEntry {
  std::string name;
  bool isDir = false;
  bool detailsKnown = false;  // false when the entry's details could not be read
  FileInfo info;
};

// Examines a path, following links.
Result<FileInfo> statPath(const std::string& path);

// All entries but "." and "..", unsorted; details are read without following links.
Result<std::vector<FolderEntry>> readFolder(const std::string& path);

// Reads a whole file.
Result<std::string> readWholeFile(const std::string& path);

FileTime currentTime();

// An open file, closed when the object goes.
class File {
 public:
  static Result<File> openForReading(const std::string& path);
  // Creates the file (0644) when missing; `truncate` empties an existing one.
  static Result<File> openForWriting(const std::string& path, bool truncate);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Moves to `offset` bytes from the start.
  Status seek(std::int64_t offset);
  // Moves to the end and returns the new position.
  Result<std::int64_t> seekToEnd();
  // One read; 0 at the end of the file.
  Result<std::size_t> readSome(std::span<char> buffer);
  // Writes all of `data`.
  Status writeAll(std::string_view data);

 private:
  File(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  int descriptor_ = -1;
  std::string path_;
};

}  // namespace orva::platform
