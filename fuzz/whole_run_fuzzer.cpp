// A whole run over a fake directory of up to four fuzzed sources. The run must end, and the
// report must keep its shape: 9+P lines, or 109+2P with /T; every line an exact record of at
// most 1600 characters; CR LF only as line ends (other control bytes travel escaped).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fake_system.h"
#include "platform/record_file.h"
#include "run_harness.h"

namespace {

// Counts the report's lines, checking that every CR or LF outside an escape is a CR LF pair.
std::size_t countReportLines(const std::string& report) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < report.size(); ++i) {
    const char byte = report[i];
    if (byte == '\0') {
      if (++i == report.size()) std::abort();  // an escape always has its byte
      continue;
    }
    if (byte == '\n') std::abort();
    if (byte == '\r') {
      if (i + 1 == report.size() || report[i + 1] != '\n') std::abort();
      ++i;
      ++lines;
    }
  }
  if (!report.empty() && report.back() != '\n') std::abort();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const bool tagJump = bytes[0] & 1;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  // Sources are separated by the bytes "@@@".
  std::vector<std::string> sources;
  std::size_t at = 0;
  while (sources.size() < 4) {
    const std::size_t end = data.find("@@@", at);
    sources.emplace_back(data.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 3;
  }

  quorvel::testing::FakeSystem system;
  system.setDate(2026, 12, 22);
  const char* const names[] = {"PROG1.CBL", "PROG2.CBL", "PROG3.CBL", "PROG4.CBL"};
  for (std::size_t i = 0; i < sources.size(); ++i)
    system.addFile(std::string("src/") + names[i], sources[i]);

  std::vector<std::string> arguments = {"src/PROG*.CBL"};
  if (tagJump) arguments.push_back("/T");
  const quorvel::testing::RunResult result = quorvel::testing::runTool(system, arguments);
  // Nothing here can fail to open or write; a table may still overflow on a long input.
  if (result.exitStatus != 0 && result.exitStatus != 2) std::abort();
  if (!system.exists("src/PROG.XRF")) std::abort();

  const std::string report = system.contents("src/PROG.XRF");
  const std::size_t programs = sources.size();
  const std::size_t expected = tagJump ? 109 + 2 * programs : 9 + programs;
  if (countReportLines(report) != expected) std::abort();

  // Read back, every line is exactly one record of at most 1600 characters.
  quorvel::RecordFile file(system, 1600);
  if (file.openInput("src/PROG.XRF") != quorvel::FileStatus::success()) std::abort();
  std::string record(1600, ' ');
  std::size_t records = 0;
  while (file.readNext(record.data()) == quorvel::FileStatus::success()) ++records;
  if (records != expected) std::abort();
  return 0;
}
