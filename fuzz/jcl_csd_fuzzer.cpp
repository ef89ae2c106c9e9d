// The JCL and CSD readers of quorvel-view on arbitrary text: a member of JCL, two procedure
// members PROCA and PROCB (the pieces of the input between "@@@" marks), and the whole input as
// DFHCSDUP commands. The JCL is read as a job and as a procedure, with a small nesting depth
// and statement budget. It never crashes nor hangs, and what it gives holds together: every
// place is on a line of the member it names, every step names a target, and every CSD
// definition is on a line of the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "view/front/csd_reader.h"
#include "view/front/jcl_reader.h"

namespace {

using namespace quorvel::view;

std::size_t lineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void check(const jcl::Place& at, const std::map<std::string, std::string_view>& texts) {
  const auto found = texts.find(at.file);
  if (found == texts.end() || at.line == 0 || at.line > lineCount(found->second)) std::abort();
}

void check(const jcl::Result& result, const std::map<std::string, std::string_view>& texts) {
  for (const jcl::Unit& unit : result.units) {
    if (unit.name.empty()) std::abort();
    check(unit.at, texts);
    for (const jcl::Step& step : unit.steps) {
      if (step.target.empty() || step.target.size() > 8) std::abort();
      check(step.at, texts);
      if (step.assignment) check(*step.assignment, texts);
    }
  }
  for (const jcl::Note& note : result.notes) {
    check(note.at, texts);
    if (note.message.empty()) std::abort();
  }
  for (const jcl::CsdText& csd : result.csd) {
    const auto found = texts.find(csd.file);
    if (found == texts.end()) std::abort();
    const std::string_view text = found->second;
    // A slice of its member's own text.
    if (csd.text.data() < text.data() ||
        csd.text.data() + csd.text.size() > text.data() + text.size()) {
      std::abort();
    }
    csd::readCsd(csd.text, csd.firstLine);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::string_view pieces[3];
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = count == 2 ? std::string_view::npos : data.find("@@@", start);
    if (end == std::string_view::npos) {
      pieces[count++] = data.substr(start);
      break;
    }
    pieces[count++] = data.substr(start, end - start);
    start = end + 3;
  }
  const std::map<std::string, std::string_view> texts = {
      {"JOB.jcl", pieces[0]}, {"PROCA.prc", pieces[1]}, {"PROCB.prc", pieces[2]}};
  const jcl::MemberLookup lookup = [&](std::string_view name) -> std::optional<jcl::Member> {
    std::string upper(name);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != "PROCA" && upper != "PROCB") return std::nullopt;
    const std::string path = upper + ".prc";
    return jcl::Member{upper, path, texts.at(path)};
  };
  jcl::Options options;
  options.maxDepth = 4;
  options.statementBudget = 20000;
  for (const bool procedure : {false, true}) {
    check(jcl::readJcl({"JOB", "JOB.jcl", pieces[0]}, procedure, lookup, options), texts);
  }

  const csd::Result csd = csd::readCsd(data, 1);
  const std::size_t lines = lineCount(data);
  for (const csd::Transaction& transaction : csd.transactions) {
    if (transaction.name.empty() || transaction.line == 0 || transaction.line > lines) std::abort();
    if (!transaction.program.empty() &&
        (transaction.programLine < transaction.line || transaction.programLine > lines)) {
      std::abort();
    }
  }
  for (const csd::Program& program : csd.programs) {
    if (program.name.empty() || program.line == 0 || program.line > lines) std::abort();
  }
  for (const csd::Note& note : csd.notes) {
    if (note.line == 0 || note.line > lines) std::abort();
  }
  return 0;
}
