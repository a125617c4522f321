/*
 * Compiles the first line of the pattern file into a regex and searches lines with it for three
 * captures: page URL, port and gateway.
 */
#include "ready_line.hpp"

#include <fstream>
#include <stdexcept>

namespace orva::test {
namespace {

std::regex loadPattern() {
  std::ifstream file(ORVA_READY_LINE_FILE);
  std::string pattern;
  if (!std::getline(file, pattern) || pattern.empty()) {
    throw std::runtime_error(std::string("cannot read the ready-line pattern from ") + ORVA_READY_LINE_FILE);
  }
  return std::regex(pattern);
}

}  // namespace

const std::regex& readyLinePattern() {
  // Built on the first call and shared afterwards; if loading throws, the next call tries again.
  static const std::regex pattern = loadPattern();
  return pattern;
}

std::optional<ReadyLine> parseReadyLine(const std::string& line) {
  std::smatch match;
  if (!std::regex_search(line, match, readyLinePattern())) return std::nullopt;
  return ReadyLine{match[1], static_cast<unsigned short>(std::stoi(match[2])), match[3]};
}

}  // namespace orva::test
