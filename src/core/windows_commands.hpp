#pragma once
// The child processes through which the Windows back end reaches the clipboard, the file
// manager and the browser: program, argument vector and the command line handed to
// CreateProcessW.

#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct WindowsCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string commandLine;  // program and arguments, quoted for the receiving program
};

// Text for a single-quoted PowerShell string: every quote character PowerShell accepts as a
// single quote (' and the typographic U+2018..U+201B) is doubled, so the text cannot end
// the string early.
std::string powerShellSingleQuoted(std::string_view text);

// powershell.exe -NoProfile -Command "[Console]::OutputEncoding=...UTF8...; Get-Clipboard -Format
// FileDropList | ForEach-Object { $_.FullName }": one path a line, in UTF-8.
WindowsCommand clipboardFilesCommand();

// powershell.exe -NoProfile -Command "Set-Clipboard -LiteralPath '<path>'". LiteralPath, as a
// file name may hold "[", "]" or "*", which -Path would read as a wildcard.
WindowsCommand setClipboardFileCommand(std::string_view path);

// explorer.exe /select,<path>: the file's folder with the file selected. Explorer reads its
// command line itself and does not accept a quote before "/select,", so the path is quoted
// after the comma.
WindowsCommand revealFileCommand(std::string_view path);

// rundll32 url.dll,FileProtocolHandler <url>: the default browser.
WindowsCommand openURLCommand(std::string_view url);

}  // namespace orva
