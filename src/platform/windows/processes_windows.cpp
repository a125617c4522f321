// Child processes through CreateProcessW. Every child gets CREATE_NO_WINDOW (no console
// flashing up for PowerShell) and inherits exactly its three standard handles, listed with
// PROC_THREAD_ATTRIBUTE_HANDLE_LIST: none of our sockets or files, even ones another thread
// made inheritable at the same moment. The pipes are named pipes read and written with
// overlapped I/O, so one loop serves input, output and the time limit, as poll does on Linux.
#include "platform/processes.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/browser_launch.hpp"
#include "platform/os_services.hpp"
#include "platform/windows/owned_handle_windows.hpp"
#include "platform/windows/process_launch_windows.hpp"
#include "platform/windows/system_error_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace orva::platform {
namespace {

using Clock = std::chrono::steady_clock;

DWORD millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program's full path: on PATH, else in the system folders (explorer.exe lives in the
// Windows folder). Never the working folder, which CreateProcessW would search first.
Result<std::wstring> programPath(const std::string& program) {
  if (auto found = findOnPath(program)) {
    if (auto wide = toWide(*found)) return std::move(*wide);
  }
  auto name = toWide(program);
  if (!name) return systemError("exec", program, ERROR_NO_UNICODE_TRANSLATION);
  if (name->find_first_of(L"\\/:") == std::wstring::npos) {
    const std::size_t dot = name->rfind(L'.');
    const std::wstring file = dot == std::wstring::npos ? *name + L".exe" : *name;
    for (auto folderOf : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
      wchar_t folder[MAX_PATH + 1] = {};
      const UINT length = folderOf(folder, MAX_PATH);
      if (length == 0 || length > MAX_PATH) continue;
      const std::wstring candidate = std::wstring(folder, length) + L'\\' + file;
      if (isFile(candidate)) return candidate;
    }
  }
  return systemError("exec", program, ERROR_FILE_NOT_FOUND);
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A pipe between us and one child: our end overlapped, the child's end inheritable, made for
// one CreateProcessW call and closed right after it.
struct Pipe {
  OwnedHandle ours;
  OwnedHandle theirs;
};

Result<Pipe> makePipe(bool childReads) {
  static std::atomic<unsigned> serial{0};
  std::random_device random;
  // Unpredictable and made with FILE_FLAG_FIRST_PIPE_INSTANCE: another program cannot have
  // made this pipe first to read what passes through it.
  const std::wstring name = L"\\\\.\\pipe\\orva-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial++) + L"-" + std::to_wstring(random()) +
                            std::to_wstring(random());
  Pipe pipe;
  pipe.ours.reset(CreateNamedPipeW(
      name.c_str(), (childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024, 64 * 1024, 0,
      nullptr));
  if (!pipe.ours) return systemError("pipe", "", GetLastError());
  SECURITY_ATTRIBUTES attributes = inheritable();
  pipe.theirs.reset(CreateFileW(name.c_str(),
                                childReads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                0, &attributes, OPEN_EXISTING, 0, nullptr));
  if (!pipe.theirs) return systemError("pipe", "", GetLastError());
  return pipe;
}

// Starts the command with `input` and `output` as its standard input and output (the NUL
// device when null) and NUL as its standard error.
Result<OwnedHandle> start(const WindowsCommand& command, HANDLE input, HANDLE output) {
  auto application = programPath(command.program);
  if (!application) return Error{application.error()};
  auto line = toWide(command.commandLine);
  if (!line) return systemError("exec", command.program, ERROR_NO_UNICODE_TRANSLATION);

  SECURITY_ATTRIBUTES attributes = inheritable();
  OwnedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                              OPEN_EXISTING, 0, nullptr));
  if (!nul) return systemError("exec", command.program, GetLastError());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input != nullptr ? input : nul.get();
  startup.StartupInfo.hStdOutput = output != nullptr ? output : nul.get();
  startup.StartupInfo.hStdError = nul.get();

  // The list may not name a handle twice.
  HANDLE inherited[3];
  std::size_t count = 0;
  for (HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, nul.get()}) {
    if (std::find(inherited, inherited + count, handle) == inherited + count) inherited[count++] = handle;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return systemError("exec", command.program, GetLastError());
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, count * sizeof(HANDLE), nullptr,
                                 nullptr)) {
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    return systemError("exec", command.program, error);
  }
  startup.lpAttributeList = list;

  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(application->c_str(), line->data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &started);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!ok) return systemError("exec", command.program, error);
  CloseHandle(started.hThread);
  return OwnedHandle(started.hProcess);
}

// One overlapped transfer at a time on one pipe end.
struct Transfer {
  OwnedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool busy = false;

  Transfer() { overlapped.hEvent = event.get(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Marks the operation just issued as under way; false when it failed at once.
  bool started(BOOL issued) {
    busy = issued || GetLastError() == ERROR_IO_PENDING;
    return busy;
  }
  // The bytes moved by the finished operation, or nothing when the pipe is closed or failed.
  std::optional<DWORD> finish(HANDLE pipe) {
    busy = false;
    DWORD moved = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return std::nullopt;
    return moved;
  }
  // Stops an operation under way and waits until the system no longer uses its buffer.
  void cancel(HANDLE pipe) {
    if (!busy) return;
    CancelIoEx(pipe, &overlapped);
    DWORD moved = 0;
    GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
    busy = false;
  }
};

void killAndWait(HANDLE process) {
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
}

}  // namespace

WindowsCommand quotedWindowsCommand(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = quoteWindowsArgument(program);
  for (const auto& argument : arguments) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return {program, arguments, std::move(line)};
}

Result<std::string> runWindowsCommand(const WindowsCommand& command, const ChildRun& how) {
  const auto deadline = Clock::now() + how.limit;
  std::optional<Pipe> input, output;
  if (!how.input.empty()) {
    auto pipe = makePipe(true);
    if (!pipe) return Error{pipe.error()};
    input = std::move(*pipe);
  }
  if (how.captureOutput) {
    auto pipe = makePipe(false);
    if (!pipe) return Error{pipe.error()};
    output = std::move(*pipe);
  }
  auto process = start(command, input ? input->theirs.get() : nullptr, output ? output->theirs.get() : nullptr);
  if (!process) return Error{process.error()};
  if (input) input->theirs.reset();
  if (output) output->theirs.reset();

  std::string captured;
  std::string_view pending = how.input;
  char buffer[16384];
  Transfer writing, reading;
  bool timedOut = false;
  while (input || output) {
    if (input && !writing.busy) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(pending.size(), 64 * 1024));
      if (!writing.started(WriteFile(input->ours.get(), pending.data(), chunk, nullptr, &writing.overlapped))) {
        input.reset();  // the child closed its input: it does not want the rest
        continue;
      }
    }
    if (output && !reading.busy) {
      if (!reading.started(ReadFile(output->ours.get(), buffer, sizeof buffer, nullptr, &reading.overlapped))) {
        output.reset();  // the child closed its output (ERROR_BROKEN_PIPE)
        continue;
      }
    }
    HANDLE events[2];
    DWORD count = 0;
    if (writing.busy) events[count++] = writing.event.get();
    if (reading.busy) events[count++] = reading.event.get();
    const DWORD woken = WaitForMultipleObjects(count, events, FALSE, millisecondsLeft(deadline));
    if (woken >= WAIT_OBJECT_0 + count) {
      timedOut = true;
      break;
    }
    if (events[woken - WAIT_OBJECT_0] == writing.event.get()) {
      const auto moved = writing.finish(input->ours.get());
      if (moved) pending.remove_prefix(*moved);
      if (!moved || pending.empty()) input.reset();  // closing it is the end of the input
    } else {
      const auto moved = reading.finish(output->ours.get());
      if (moved) {
        captured.append(buffer, *moved);
      } else {
        output.reset();
      }
    }
  }

  if (!timedOut) timedOut = WaitForSingleObject(process->get(), millisecondsLeft(deadline)) != WAIT_OBJECT_0;
  if (timedOut) {
    killAndWait(process->get());
    if (input) writing.cancel(input->ours.get());
    if (output) reading.cancel(output->ours.get());
    return Error{command.program + ": no answer in time"};
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process->get(), &exitCode)) return systemError("wait", command.program, GetLastError());
  if (exitCode != 0) return Error{command.program + ": exit status " + std::to_string(exitCode)};
  return captured;
}

void launchWindowsCommand(const WindowsCommand& command) {
  // The process handle is closed at once: Windows leaves no zombie to reap.
  (void)start(command, nullptr, nullptr);
}

Result<int> runWindowsCommandAndWait(const WindowsCommand& command) {
  auto process = start(command, nullptr, nullptr);
  if (!process) return Error{process.error()};
  WaitForSingleObject(process->get(), INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process->get(), &exitCode)) return systemError("wait", command.program, GetLastError());
  return static_cast<int>(exitCode);
}

Result<std::string> runChild(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildRun& how) {
  return runWindowsCommand(quotedWindowsCommand(program, arguments), how);
}

void launchInBackground(const std::string& program, const std::vector<std::string>& arguments) {
  launchWindowsCommand(quotedWindowsCommand(program, arguments));
}

bool startAndAwaitReady(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto pipe = makePipe(false);
  if (!pipe) return false;
  auto process = start(quotedWindowsCommand(program, arguments), nullptr, pipe->theirs.get());
  pipe->theirs.reset();
  if (!process) return false;

  bool ready = false;
  char buffer[256];
  Transfer reading;
  while (!ready) {
    if (!reading.started(ReadFile(pipe->ours.get(), buffer, sizeof buffer, nullptr, &reading.overlapped))) break;
    if (WaitForSingleObject(reading.event.get(), millisecondsLeft(deadline)) != WAIT_OBJECT_0) break;
    const auto moved = reading.finish(pipe->ours.get());
    if (!moved) break;
    ready = std::memchr(buffer, '\n', *moved) != nullptr;
  }
  if (!ready) killAndWait(process->get());
  reading.cancel(pipe->ours.get());
  return ready;
}

}  // namespace orva::platform
