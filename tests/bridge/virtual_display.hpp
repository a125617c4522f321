#pragma once
// A virtual X server for the clipboard tests.

#include <sys/types.h>

#include <string>

namespace orva::test {

// A virtual X server of its own (Xvfb on the first free display), stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace orva::test
