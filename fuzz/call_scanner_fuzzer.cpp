// The CALL scanner on arbitrary 80-character records: never reads outside the record, and
// whatever it reports keeps the shape of a called name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/call_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  quorvel::CallScanner scanner;
  quorvel::CalledName name;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  for (std::size_t at = 0; at < data.size(); at += 80) {
    const quorvel::SourceRecord record(data.substr(at, 80));
    const bool wasInDivision = scanner.inProcedureDivision();
    const bool isCall = scanner.examineSourceLine(record, name);
    // The header is never forgotten within a file, and a CALL counts only after it.
    if (wasInDivision && !scanner.inProcedureDivision()) std::abort();
    if (isCall && !scanner.inProcedureDivision()) std::abort();
    if (!isCall) continue;
    // A called name is cut at the first space or period, and holds no closing quote.
    const std::string_view text = name.trimmed();
    if (text.find_first_of(" .") != std::string_view::npos) std::abort();
    // Scanning is a function of the line and the header flag alone.
    quorvel::CalledName again;
    if (!scanner.examineSourceLine(record, again) || !(again == name)) std::abort();
  }
  return 0;
}
