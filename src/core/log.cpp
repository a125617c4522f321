/*
 * Builds the whole line before taking the mutex, so threads wait only for the write and the flush.
 */
#include "core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orva::log {
namespace {
std::mutex writeMutex;
}

std::string linePrefix(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
  return buffer;
}

void line(std::string_view message) {
  std::string text = linePrefix(std::time(nullptr));
  text += message;
  if (text.empty() || text.back() != '\n') text += '\n';
  std::lock_guard lock(writeMutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message) {
  line(message);
  // _Exit runs no atexit handlers or static destructors, so objects that other threads still use
  // are not torn down.
  std::_Exit(1);
}

}  // namespace orva::log
