#pragma once
// Changes to the file system for the writing endpoints. Errors carry the system's text,
// naming the operation and the path ("mkdir /x/f: not a directory").

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orva::platform {

// Creates a folder and its missing parents (0755). A folder already there is success;
// a file in the way is an error.
Status makeFolders(const std::string& path);

// Removes a file, or a folder with everything in it (links are removed, not followed).
// A path that does not exist counts as removed. A path whose last element is "." or ".."
// is refused: removing through it would empty a folder the path does not name.
Status removeTree(const std::string& path);

// Gives a file another name, on the same file system (so never a copy). With `replace`, a file
// under the new name is replaced; without, one there stays as it is and the answer is false.
Result<bool> renameFile(const std::string& from, const std::string& to, bool replace);

// A new file under a name of its own inside a folder, for content that must appear under its
// real name only once complete. It is removed when the object goes, unless `keepAs` has
// moved it to its final name (replacing a file there).
class PendingFile {
 public:
  // Created with mode 0666 (less the umask), for reading and writing.
  static Result<PendingFile> create(const std::string& folder);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  Status write(std::string_view data);
  // Closes the file and renames it to `finalPath`.
  Status keepAs(const std::string& finalPath);

 private:
  PendingFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  int descriptor_ = -1;
  std::string path_;
  bool kept_ = false;
};

}  // namespace orva::platform
