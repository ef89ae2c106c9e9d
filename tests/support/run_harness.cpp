/*
 * Runs the tool in-process on a fake system and builds or loads the text its console is compared
 * with.
 */
#include "run_harness.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "run/run.h"
#include "run/version.h"

namespace quorvel::testing {

RunResult runTool(FakeSystem& system, const std::vector<std::string>& arguments) {
  std::vector<const char*> words;
  // These pointers borrow from `arguments`, which must stay unchanged until the run returns.
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  system.clearConsole();
  const int status = runQuorvel(system, static_cast<int>(words.size()), words.data());
  return {status, system.console()};
}

std::string readTestFile(const std::string& relativePath) {
  const std::string path = std::string(QUORVEL_TEST_SOURCE_DIR) + "/" + relativePath;
  // Binary mode keeps CR LF as stored, so the text can be compared byte for byte with the console.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test file " + relativePath);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string bannerText() {
  // The version comes from the macro, so expectations follow it when it changes.
  return crlfLines({std::string("QUORVEL (NARVELIX) version ") + QUORVEL_VERSION,
                    std::string(33, ' ') + "E-mail : support@narvelix.example",
                    std::string(33, ' ') + "HP-URL : https://narvelix.example/quorvel/"});
}

}  // namespace quorvel::testing
