// A stand-in for Microsoft Edge, put where the client looks for Edge, for the tests of the
// browser fallback under wine. It writes the arguments it was given, one a line in UTF-8, to
// the file that ORVA_STAND_IN_EDGE_RECORD names, then stays open, as a browser window would,
// until the test deletes that file (or ten minutes have passed), and exits 0.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string toUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Written under another name and renamed, so that the test never reads half a record.
bool writeRecord(const std::wstring& path, const std::string& text) {
  const std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Until the record is gone: the test deletes it once it has read it and looked at the page.
void waitWhileExists(const std::wstring& path) {
  const ULONGLONG deadline = GetTickCount64() + 600000;
  while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) Sleep(20);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 3;
  std::string text;
  for (int i = 1; i < count; ++i) text += toUtf8(argv[i]) + "\n";
  LocalFree(argv);

  const std::wstring record = environmentValue(L"ORVA_STAND_IN_EDGE_RECORD");
  if (record.empty() || !writeRecord(record, text)) return 4;
  waitWhileExists(record);
  return 0;
}
