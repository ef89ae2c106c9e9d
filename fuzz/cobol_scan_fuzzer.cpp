// The COBOL source scanner on arbitrary text: a main source and up to nine copybooks held in
// memory (the pieces of the input between NUL bytes, named CPYA to CPYI), so that COPY,
// REPLACING and REPLACE are fuzzed with the text they bring in. It is scanned in fixed and in
// free format, with budgets small enough that a copybook bomb ends quickly, the second time
// with a smaller line budget and copy depth still, keeping the data layout. It never crashes,
// and what it gives holds together: nested units follow their parents, an unresolved transfer
// names its data item and says why, a built name is possible and no longer than a program
// name, and every place is on a line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cobol/scan.h"

namespace {

using quorvel::cobol::CopybookCache;
using quorvel::cobol::CopybookSource;
using quorvel::cobol::FormatOption;
using quorvel::cobol::Location;
using quorvel::cobol::ProgramUnit;
using quorvel::cobol::ScanOptions;
using quorvel::cobol::SourceResult;
using quorvel::cobol::Transfer;

class Members : public CopybookSource {
 public:
  void add(const std::string& name, std::string text) { texts_[name] = std::move(text); }

  std::optional<std::string> locate(std::string_view member, std::string_view,
                                    const std::string&) const override {
    const std::string name = quorvel::cobol::toUpper(member);
    if (texts_.count(name) == 0) return std::nullopt;
    return name;
  }

  std::optional<std::string> read(const std::string& path) const override {
    const auto found = texts_.find(path);
    if (found == texts_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> texts_;
};

void check(const Location& where) {
  if (where.line == 0 || where.file.empty()) std::abort();
}

void check(const SourceResult& result) {
  for (std::size_t i = 0; i < result.programs.size(); ++i) {
    const ProgramUnit& unit = result.programs[i];
    if (unit.parent && *unit.parent >= i) std::abort();
    check(unit.definition);
    for (const Transfer& transfer : unit.transfers) {
      check(transfer.site);
      if (transfer.target.empty()) std::abort();
      if (!transfer.resolved && (transfer.target != transfer.via || transfer.assignment)) {
        std::abort();
      }
      if (transfer.assignment) check(*transfer.assignment);
      if (!transfer.resolved && transfer.why.empty()) std::abort();
      // A built name's target is possible, and no longer than a program name.
      if (!transfer.pattern.empty()) {
        const auto known = std::count_if(transfer.pattern.begin(), transfer.pattern.end(),
                                         [](char c) { return c != '*'; });
        if (transfer.certainty != quorvel::cobol::Certainty::kPossible ||
            static_cast<std::size_t>(known) > quorvel::cobol::kLongestName ||
            (transfer.target != transfer.pattern &&
             transfer.target.size() > quorvel::cobol::kLongestName)) {
          std::abort();
        }
      }
    }
    // With the data kept: one layout per entry, each item inside the 2^40 bytes it is cut to.
    if (!unit.data.empty() && unit.layout.items.size() != unit.data.size()) std::abort();
    for (const quorvel::cobol::ItemLayout& item : unit.layout.items) {
      if (item.storage &&
          (item.offset > (std::uint64_t{1} << 41) || item.size > (std::uint64_t{1} << 40))) {
        std::abort();
      }
    }
  }
  if (result.programs.empty() && result.diagnostics.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  constexpr std::size_t kMembers = 9;
  std::string_view pieces[kMembers + 1];
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = count == kMembers ? std::string_view::npos : data.find('\0', start);
    if (end == std::string_view::npos) {
      pieces[count++] = data.substr(start);
      break;
    }
    pieces[count++] = data.substr(start, end - start);
    start = end + 1;
  }
  Members members;
  for (std::size_t i = 1; i < count; ++i) {
    members.add(std::string("CPY") + static_cast<char>('A' + i - 1), std::string(pieces[i]));
  }

  for (const FormatOption format : {FormatOption::kFixed, FormatOption::kFree}) {
    CopybookCache cache(members);
    ScanOptions options;
    options.format = format;
    options.expand.lineBudget = 100'000;
    options.expand.replacementBudget = 200'000;
    if (format == FormatOption::kFree) {
      options.expand.lineBudget = 40;
      options.expand.maxCopyDepth = 3;
      options.keepData = true;
    }
    check(quorvel::cobol::scanSource(std::string(pieces[0]), "MAIN.cbl", options, cache));
  }
  return 0;
}
