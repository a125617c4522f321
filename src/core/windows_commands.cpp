#include "core/windows_commands.hpp"

#include "core/browser_launch.hpp"

namespace orva {
namespace {

// The UTF-8 length of the quote character at the start of `text`, or 0.
std::size_t singleQuoteLength(std::string_view text) {
  if (!text.empty() && text[0] == '\'') return 1;
  // U+2018 LEFT, U+2019 RIGHT, U+201A LOW-9 and U+201B HIGH-REVERSED-9 SINGLE QUOTATION MARK.
  if (text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' && text[2] >= '\x98' && text[2] <= '\x9B') return 3;
  return 0;
}

WindowsCommand quotedCommand(std::string program, std::vector<std::string> arguments) {
  std::string line = quoteWindowsArgument(program);
  for (const auto& argument : arguments) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return {std::move(program), std::move(arguments), std::move(line)};
}

}  // namespace

std::string powerShellSingleQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    if (const std::size_t n = singleQuoteLength(text)) {
      out.append(text.substr(0, n));
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

WindowsCommand clipboardFilesCommand() {
  // PowerShell writes to a pipe in the console's code page unless told otherwise; the paths
  // are read as UTF-8.
  return quotedCommand("powershell.exe", {"-NoProfile", "-Command",
                                          "[Console]::OutputEncoding=[Text.UTF8Encoding]::new($false); "
                                          "Get-Clipboard -Format FileDropList | ForEach-Object { $_.FullName }"});
}

WindowsCommand setClipboardFileCommand(std::string_view path) {
  return quotedCommand("powershell.exe",
                       {"-NoProfile", "-Command", "Set-Clipboard -LiteralPath '" + powerShellSingleQuoted(path) + "'"});
}

WindowsCommand revealFileCommand(std::string_view path) {
  // A Windows path holds no double quote; one that does is no file to select.
  std::string cleaned;
  for (char c : path) {
    if (c != '"') cleaned += c;
  }
  WindowsCommand command{"explorer.exe", {"/select," + cleaned}, ""};
  command.commandLine = "explorer.exe /select,\"" + cleaned + "\"";
  return command;
}

WindowsCommand openURLCommand(std::string_view url) {
  return quotedCommand("rundll32", {"url.dll,FileProtocolHandler", std::string(url)});
}

}  // namespace orva
