#include "serving_program.hpp"

#include <regex>
#include <stdexcept>

namespace orva::test {

ServingProgram startServing(const Launch& launch) {
  ServingProgram serving{std::make_unique<ChildProcess>(launch)};
  const auto line = serving.process->waitForLine("Embedded UI Engine active at");
  static const std::regex active(R"(Embedded UI Engine active at http://127\.0\.0\.1:(\d+) )");
  std::smatch m;
  if (!line || !std::regex_search(*line, m, active)) throw std::runtime_error("the program did not start serving");
  serving.port = static_cast<unsigned short>(std::stoi(m[1]));
  return serving;
}

}  // namespace orva::test
