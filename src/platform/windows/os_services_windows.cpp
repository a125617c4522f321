#include "platform/os_services.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <ctime>

#include "platform/file_changes.hpp"
#include "platform/windows/process_launch_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {
namespace {

std::wstring environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::wstring();
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, with its terminating NUL
  }
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "cmd" is found as "cmd.exe" (or whichever PATHEXT extension comes first); "cmd.exe" as is.
std::vector<std::wstring> candidateNames(const std::wstring& name) {
  const std::size_t lastSeparator = name.find_last_of(L"\\/:");
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && (lastSeparator == std::wstring::npos || dot > lastSeparator)) return {name};
  std::wstring extensions = environmentVariable(L"PATHEXT");
  if (extensions.empty()) extensions = L".COM;.EXE;.BAT;.CMD";
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start <= extensions.size()) {
    const std::size_t end = std::min(extensions.find(L';', start), extensions.size());
    if (end > start) names.push_back(name + extensions.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::string homeFolder() {
  if (std::wstring profile = environmentVariable(L"USERPROFILE"); !profile.empty()) return toUtf8(profile);
  // FOLDERID_Profile, spelt out here so that no GUID library is needed.
  static const GUID kProfileFolder = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
  wchar_t* folder = nullptr;
  std::string home;
  if (SHGetKnownFolderPath(kProfileFolder, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK && folder != nullptr)
    home = toUtf8(folder);
  CoTaskMemFree(folder);
  return home;
}

std::string hostName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return "";
  name.resize(size);
  return toUtf8(name);
}

std::string temporaryFolder() {
  wchar_t folder[MAX_PATH + 2] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH + 1) return "C:\\Windows\\Temp";
  // "C:\Users\bob\AppData\Local\Temp\" without its last separator; a root keeps it.
  if (length > 3 && folder[length - 1] == L'\\') --length;
  return toUtf8(std::wstring_view(folder, length));
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string osName() { return "windows"; }

std::string archName() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "amd64";
#endif
}

// Decides only Chromium's --no-sandbox, which an administrator on Windows does not need.
bool runningAsRoot() { return false; }

std::optional<std::string> findOnPath(const std::string& program) {
  if (program.empty() || program.find('\0') != std::string::npos) return std::nullopt;
  auto name = toWide(program);
  if (!name) return std::nullopt;
  const std::vector<std::wstring> names = candidateNames(*name);
  // A name with a folder in it is looked at where it says, not on PATH.
  if (name->find_first_of(L"\\/:") != std::wstring::npos) {
    if (isFile(*name)) return program;
    for (const auto& candidate : names) {
      if (isFile(candidate)) return toUtf8(candidate);
    }
    return std::nullopt;
  }
  const std::wstring path = environmentVariable(L"PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    // PATH entries may be quoted ("C:\Program Files\x"); an empty one is no folder.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (const auto& candidate : names) {
      if (isFile(folder + candidate)) return toUtf8(folder + candidate);
    }
  }
  return std::nullopt;
}

Result<int> runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  return runWindowsCommandAndWait(quotedWindowsCommand(program, arguments));
}

void createFolders(const std::string& path) { (void)makeFolders(path); }

long utcOffsetSeconds(long long unixSeconds) {
  const __time64_t moment = unixSeconds;
  std::tm local{};
  if (_localtime64_s(&local, &moment) != 0) return 0;
  // The local wall-clock time read as if it were UTC, less the instant itself.
  const __time64_t asUtc = _mkgmtime64(&local);
  if (asUtc == -1) return 0;
  return static_cast<long>(asUtc - moment);
}

}  // namespace orva::platform
