#include "view/front/jcl_reader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "view/model/names.h"

namespace quorvel::view::jcl {

namespace {

// Columns 1-71 hold a statement, 72 marks a continuation and 73-80 a sequence number; in-stream
// data has columns 1-72.
constexpr std::size_t kStatementColumns = 71;
constexpr std::size_t kDataColumns = 72;
constexpr std::size_t kCardColumns = 80;
// Job, step, procedure, program and member names have 1 to 8 characters.
constexpr std::size_t kLongestName = 8;
// A quoted string that runs to column 71 goes on in column 16 of the next line.
constexpr std::size_t kQuoteContinuationColumn = 16;

// The programs of the system a step may run: they are shown apart, as system routines are.
constexpr const char* kUtilities[] = {
    // Access method services, the data set utilities and the null program.
    "IDCAMS",
    "IEFBR14",
    "IEBGENER",
    "ICEGENER",
    "IEBCOPY",
    "IEBCOMPR",
    "IEBUPDTE",
    "IEBPTPCH",
    "IEBDG",
    "IEBEDIT",
    "IEBIMAGE",
    "IEHLIST",
    "IEHMOVE",
    "IEHPROGM",
    "IEHINITT",
    "ADRDSSU",
    "AMASPZAP",
    "IEWL",
    "IEWBLINK",
    "HEWL",
    "IGYCRCTL",
    "ASMA90",
    // Sort and its tools.
    "SORT",
    "ICEMAN",
    "ICETOOL",
    "DFSORT",
    "SYNCSORT",
    "SYNCTOOL",
    // TSO, REXX and UNIX in batch; IMS regions; the DB2 utilities; CICS definitions.
    "IKJEFT01",
    "IKJEFT1A",
    "IKJEFT1B",
    "IRXJCL",
    "BPXBATCH",
    "BPXBATSL",
    "DFSRRC00",
    "DSNUTILB",
    "DFHCSDUP",
    // Transfers and the spool.
    "FTP",
    "SDSF",
    "ISFAFD",
};

constexpr const char* kBuildPrograms[] = {"IGYCRCTL", "DFHECP1$", "DSNHPC",
                                          "IEWL",     "HEWL",     "IEWBLINK"};
// The compile procedures of the compilers and of CICS, known by name when no input holds them.
constexpr const char* kBuildProcedures[] = {"IGYWC", "IGYWCL", "DFHYITVL", "DFHZITCL"};
constexpr const char* kServiceProcedures[] = {"DFHLS2WS", "DFHWS2LS"};

template <std::size_t N>
bool among(const char* const (&names)[N], std::string_view name);

char upperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperOf(c);
  return out;
}

bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upperOf(text[i]) != upper[i]) return false;
  }
  return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string_view cut(std::string_view line, std::size_t columns) {
  return line.substr(0, std::min(line.size(), columns));
}

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name of JCL: letters, digits and the national characters.
bool isNameChar(char c) {
  const char u = upperOf(c);
  return (u >= 'A' && u <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

// A program, procedure or member name: 1 to 8 of them.
bool isName(std::string_view text) {
  return !text.empty() && text.size() <= kLongestName &&
         std::all_of(text.begin(), text.end(), isNameChar);
}

// A name or value for a note: one longer than a statement's width is abbreviated.
std::string shown(std::string_view text) { return abbreviated(text, kStatementColumns); }

std::string_view unquoted(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    text = trim(text.substr(1, text.size() - 2));
  }
  return text;
}

// The lines of `text`, each without its line end.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A piece of a statement's operands and where in the text it began.
struct Segment {
  std::size_t offset = 0;
  unsigned line = 0;
  unsigned column = 0;
};

struct Statement {
  std::string name;  // the name field, as written
  std::string op;    // upper case; empty for the null statement
  std::string operands;
  std::vector<Segment> segments;
  unsigned line = 0;
  // In-stream data that follows a DD * or DD DATA: its lines, and the text they span.
  std::vector<std::pair<unsigned, std::string_view>> data;
  std::string_view dataText;
};

// One parameter of a statement's operands: KEYWORD=value, or a positional one.
struct Param {
  std::string keyword;  // upper case; empty for a positional parameter
  std::string_view value;
  std::size_t offset = 0;  // of the value in the operands
};

std::vector<Param> splitParams(const std::string& operands) {
  std::vector<Param> params;
  const std::string_view text(operands);
  std::size_t start = 0;
  int depth = 0;
  bool quote = false;
  const auto add = [&](std::size_t end) {
    const std::string_view piece = text.substr(start, end - start);
    Param param;
    const std::size_t equals = piece.find('=');
    const std::string_view keyword =
        equals == std::string_view::npos ? piece : piece.substr(0, equals);
    const bool named = equals != std::string_view::npos && !keyword.empty() &&
                       std::all_of(keyword.begin(), keyword.end(),
                                   [](char c) { return isNameChar(c) || c == '.'; });
    if (named) {
      param.keyword = toUpper(keyword);
      param.value = piece.substr(equals + 1);
      param.offset = start + equals + 1;
    } else {
      param.value = piece;
      param.offset = start;
    }
    params.push_back(param);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      quote = !quote;  // a doubled apostrophe closes and opens again
    } else if (!quote && c == '(') {
      ++depth;
    } else if (!quote && c == ')') {
      depth = std::max(0, depth - 1);
    } else if (!quote && depth == 0 && c == ',') {
      add(i);
      start = i + 1;
    }
  }
  if (start < text.size() || !params.empty()) add(text.size());
  return params;
}

const Param* keyword(const std::vector<Param>& params, std::string_view name) {
  for (const Param& param : params) {
    if (param.keyword == name) return &param;
  }
  return nullptr;
}

// The keywords of EXEC itself; any other keyword on an EXEC that calls a procedure gives a
// symbol its value, and one with a ".step" part changes a step of the procedure.
bool isExecKeyword(const std::string& keyword) {
  static const char* const kKeywords[] = {
      "ACCT",    "ADDRSPC", "CCSID", "COND", "DPRTY",  "DYNAMNBR", "MEMLIMIT", "PARM",    "PARMDD",
      "PERFORM", "PGM",     "PROC",  "RD",   "REGION", "REGIONX",  "TIME",     "TVSAMCOM"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), keyword) != std::end(kKeywords);
}

// JCL gives a symbol a value of at most 255 characters. Without a bound, SET A=&A&A... doubles a
// value at each statement, and a few of them would take all memory.
constexpr std::size_t kLongestValue = 255;

struct Symbol {
  std::string value;
  Place at;
  std::string unset;  // the first symbol its value named that was not set, "&NAME"
};
using Symbols = std::map<std::string, Symbol>;  // by upper-case name

struct Substituted {
  std::string text;
  std::string symbol;  // the first symbol that gave part of it, "&NAME" as written
  std::optional<Place> at;
  std::string unset;  // the first symbol that is not set, "&NAME"; empty when none
  bool cut = false;   // longer than kLongestValue: cut there
};

// `text` with each &NAME (and the period that may end it) replaced by its value; &&NAME, a
// temporary data set, stays. A symbol whose value named a symbol not set passes that on. The
// text ends at kLongestValue characters.
Substituted substitute(std::string_view text, const Symbols& symbols) {
  Substituted out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out.text.size() > kLongestValue) {
      out.text.resize(kLongestValue);
      out.cut = true;
      break;
    }
    if (text[i] != '&') {
      out.text += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '&') {
      out.text += "&&";
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && end - i <= 8 && isNameChar(text[end])) ++end;
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out.text += '&';
      continue;
    }
    const auto found = symbols.find(toUpper(name));
    if (found == symbols.end()) {
      if (out.unset.empty()) out.unset = "&" + std::string(name);
      out.text.append(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    out.text += found->second.value;
    if (out.unset.empty()) out.unset = found->second.unset;
    if (out.symbol.empty()) {
      out.symbol = "&" + std::string(name);
      out.at = found->second.at;
    }
    i = end - 1;
    if (end < text.size() && text[end] == '.') i = end;  // the period ends the name
  }
  if (out.text.size() > kLongestValue) {
    out.text.resize(kLongestValue);
    out.cut = true;
  }
  return out;
}

// The statements of a member of JCL, with the notes their reading gives.
class StatementParser {
 public:
  StatementParser(std::string_view text, std::string path, std::vector<Note>& notes)
      : text_(text), path_(std::move(path)), notes_(notes) {}

  std::vector<Statement> parse() {
    std::vector<Statement> statements;
    const std::size_t nul = text_.find('\0');
    const std::vector<std::string_view> lines = splitLines(text_);
    if (nul != std::string_view::npos) {
      const unsigned line =
          static_cast<unsigned>(std::count(text_.begin(), text_.begin() + nul, '\n') + 1);
      note(line, "holds a NUL byte, so it is no JCL text; it is passed over");
      return statements;
    }
    bool longNoted = false;
    bool inData = false;
    bool dataKeyword = false;  // DD DATA: a // line is data too
    std::string delimiter;     // DLM=; empty for /*
    std::size_t owner = 0;
    std::size_t firstData = 0;
    std::size_t lastData = 0;
    const auto endData = [&] {
      inData = false;
      Statement& st = statements[owner];
      if (st.data.empty()) return;
      const std::size_t begin = static_cast<std::size_t>(lines[firstData].data() - text_.data());
      const std::size_t end =
          static_cast<std::size_t>(lines[lastData].data() + lines[lastData].size() - text_.data());
      st.dataText = text_.substr(begin, end - begin);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view raw = lines[i];
      const unsigned number = static_cast<unsigned>(i + 1);
      if (!longNoted && raw.size() > kCardColumns &&
          raw.find_first_not_of(" \t", kCardColumns) != std::string_view::npos) {
        note(number, "a line of " + std::to_string(raw.size()) +
                         " characters: JCL ends at column 71, and the rest is ignored");
        longNoted = true;
      }
      if (inData) {
        const bool ends = delimiter.empty() ? startsWith(raw, "/*") : startsWith(raw, delimiter);
        if (ends) {
          endData();
          continue;
        }
        if (dataKeyword || !delimiter.empty() || !startsWith(raw, "//")) {
          if (statements[owner].data.empty()) firstData = i;
          lastData = i;
          statements[owner].data.emplace_back(number, cut(raw, kDataColumns));
          continue;
        }
        endData();  // a statement ends DD * data
      }
      // Comments, JES2 statements, and data that no DD * introduces (an implied SYSIN).
      if (startsWith(raw, "//*") || !startsWith(raw, "//")) continue;
      Statement st;
      st.line = number;
      const std::string_view field = cut(raw, kStatementColumns);
      std::size_t p = 2;
      const std::size_t nameEnd = std::min(field.find(' ', p), field.size());
      st.name = std::string(field.substr(p, nameEnd - p));
      p = std::min(field.find_first_not_of(' ', nameEnd), field.size());
      const std::size_t opEnd = std::min(field.find(' ', p), field.size());
      st.op = toUpper(field.substr(p, opEnd - p));
      checkName(st);
      if (st.op.empty()) {
        if (!st.name.empty()) note(number, "the statement " + shown(st.name) + " has no operation");
        statements.push_back(std::move(st));  // the null statement ends a job
        continue;
      }
      p = std::min(field.find_first_not_of(' ', opEnd), field.size());
      bool quote = false;
      bool more = appendOperands(st, field, p, number, quote);
      while (more) {
        std::size_t j = i + 1;
        while (j < lines.size() && startsWith(lines[j], "//*")) ++j;
        if (j >= lines.size()) {
          note(st.line, "the statement goes on past the end of the member");
          break;
        }
        const std::string_view next = cut(lines[j], kStatementColumns);
        const unsigned nextNumber = static_cast<unsigned>(j + 1);
        if (quote && startsWith(next, "//")) {
          i = j;
          more = appendOperands(st, next, kQuoteContinuationColumn - 1, nextNumber, quote);
          continue;
        }
        const std::size_t from =
            next.size() > 2 ? next.find_first_not_of(' ', 2) : std::string_view::npos;
        if (quote || !startsWith(next, "//") || next.size() < 3 || next[2] != ' ' ||
            from == std::string_view::npos) {
          note(st.line, "the statement ends with a continuation, but line " +
                            std::to_string(nextNumber) + " does not continue it");
          break;
        }
        i = j;
        more = appendOperands(st, next, from, nextNumber, quote);
      }
      statements.push_back(std::move(st));
      const Statement& added = statements.back();
      if (added.op != "DD") continue;
      const std::vector<Param> params = splitParams(added.operands);
      if (params.empty() || !params.front().keyword.empty()) continue;
      const std::string_view first = trim(params.front().value);
      if (first != "*" && !equalsUpper(first, "DATA")) continue;
      inData = true;
      dataKeyword = first != "*";
      delimiter.clear();
      if (const Param* dlm = keyword(params, "DLM")) {
        delimiter = std::string(cut(unquoted(dlm->value), 2));
        if (delimiter == "/*") delimiter.clear();
      }
      owner = statements.size() - 1;
    }
    if (inData) endData();
    return statements;
  }

 private:
  // Adds the operands of `field` from `from` to `st`; true when they go on in the next line: a
  // comma ends them, or a quoted string is open at the end of the field.
  bool appendOperands(Statement& st, std::string_view field, std::size_t from, unsigned line,
                      bool& quote) {
    if (from >= field.size()) return quote;
    st.segments.push_back({st.operands.size(), line, static_cast<unsigned>(from + 1)});
    for (std::size_t k = from; k < field.size(); ++k) {
      const char c = field[k];
      if (c == '\'') {
        quote = !quote;
      } else if (c == ' ' && !quote) {
        return !st.operands.empty() && st.operands.back() == ',';
      }
      st.operands += c;
    }
    return quote || (!st.operands.empty() && st.operands.back() == ',');
  }

  // A job, step or procedure name longer than JCL allows is none: a job is then named after its
  // member, a step has no name, and an in-stream procedure cannot be called.
  void checkName(Statement& st) {
    const char* what = st.op == "JOB"    ? "job"
                       : st.op == "EXEC" ? "step"
                       : st.op == "PROC" ? "procedure"
                                         : nullptr;
    if (what == nullptr || st.name.size() <= kLongestName) return;
    note(st.line, std::string("the ") + what + " name " + shown(st.name) + " is longer than the " +
                      std::to_string(kLongestName) + " characters JCL allows; it is read as " +
                      (st.op == "JOB" ? "a job named after its member" : "one without name"));
    st.name.clear();
  }

  void note(unsigned line, std::string message) {
    notes_.push_back({{path_, line, 0, 0}, std::move(message)});
  }

  std::string_view text_;
  std::string path_;
  std::vector<Note>& notes_;
};

// A member read into statements, kept for every expansion of it.
struct Parsed {
  std::string name;
  std::string path;
  std::vector<Statement> statements;
};

// An in-stream procedure: the statements between its PROC and its PEND.
struct InStream {
  std::size_t proc = 0;  // index of the PROC statement
  std::size_t end = 0;   // index of the PEND, or of the statement after the last
};

class Reader {
 public:
  Reader(const Member& member, const MemberLookup& lookup, const Options& options)
      : member_(member), lookup_(lookup), options_(options) {}

  Result run(bool procedure) {
    std::vector<Note> parseNotes;
    main_.name = member_.name;
    main_.path = member_.path;
    main_.statements = StatementParser(member_.text, member_.path, parseNotes).parse();
    for (Note& note : parseNotes) addNote(note.at, note.message);
    const std::vector<Statement>& statements = main_.statements;
    const bool anyJob = std::any_of(statements.begin(), statements.end(),
                                    [](const Statement& st) { return st.op == "JOB"; });
    if (!procedure && !anyJob && !statements.empty() && statements.front().op == "PROC") {
      procedure = true;
    }
    if (procedure) {
      readProcedureMember();
    } else {
      readJobMember();
    }
    Result result;
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      jobs_[j].build = jobWork_[j].builds && !jobWork_[j].runs;
      result.units.push_back(std::move(jobs_[j]));
    }
    for (Unit& unit : procedures_) result.units.push_back(std::move(unit));
    result.csd = std::move(csd_);
    result.notes = std::move(notes_);
    return result;
  }

 private:
  enum class Runs { kOther, kTso, kIms, kCsd, kBuild, kService };

  struct Frame {
    std::size_t unit = 0;
    bool job = false;  // units index jobs_ or procedures_
    Symbols symbols;
    bool quiet = false;             // a procedure read on its own: a symbol left unset is no note
    std::vector<std::string> path;  // the procedures and INCLUDE groups being read, upper case
    unsigned depth = 0;
    // The step being read, for its DD statements.
    std::string step;
    Runs runs = Runs::kOther;
    std::size_t owner = kNoJob;  // the job being read, index into jobs_
  };
  static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);

  // What the steps of each job do: compile or bind, or run something else.
  struct JobWork {
    bool builds = false;
    bool runs = false;
  };

  Unit& unitOf(const Frame& frame) {
    return frame.job ? jobs_[frame.unit] : procedures_[frame.unit];
  }

  void addNote(const Place& at, const std::string& message) {
    if (notesSeen_.insert(std::make_tuple(at.file, at.line, message)).second) {
      notes_.push_back({at, message});
    }
  }

  Place placeOf(const Parsed& parsed, const Statement& st, std::size_t offset,
                std::size_t length) const {
    Place at{parsed.path, st.line, 0, static_cast<unsigned>(length)};
    for (const Segment& segment : st.segments) {
      if (segment.offset > offset) break;
      at.line = segment.line;
      at.column = segment.column + static_cast<unsigned>(offset - segment.offset);
    }
    return at;
  }

  Place statementPlace(const Parsed& parsed, const Statement& st) const {
    return {parsed.path, st.line, 0, 0};
  }

  void addStep(Frame& frame, Step step) {
    if (frame.owner != kNoJob && step.role == Role::kRun && !step.procedure) {
      JobWork& work = jobWork_[frame.owner];
      if (isBuildProgram(step.target)) {
        work.builds = true;
      } else if (!isUtility(step.target)) {
        work.runs = true;
      }
    }
    Unit& unit = unitOf(frame);
    auto& seen = frame.job ? jobStepsSeen_[frame.unit] : procedureStepsSeen_[frame.unit];
    const auto key = std::make_tuple(step.procedure, toUpper(step.target), step.at.file,
                                     step.at.line, step.at.column, step.via, step.name);
    if (seen.insert(key).second) unit.steps.push_back(std::move(step));
  }

  // The in-stream procedures of the member, in order; notes for one that has no PEND.
  void findInStream() {
    const std::vector<Statement>& statements = main_.statements;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (statements[i].op != "PROC") continue;
      InStream def{i, statements.size()};
      std::size_t j = i + 1;
      while (j < statements.size() && statements[j].op != "PEND" && statements[j].op != "JOB" &&
             statements[j].op != "PROC") {
        ++j;
      }
      def.end = j;
      const std::string name = statements[i].name.empty() ? "" : toUpper(statements[i].name);
      if (j == statements.size() || statements[j].op != "PEND") {
        addNote(statementPlace(main_, statements[i]),
                "the in-stream procedure " + (name.empty() ? std::string("without name") : name) +
                    " has no PEND: it is taken to end at " +
                    (j == statements.size() ? std::string("the end of the member")
                                            : "line " + std::to_string(statements[j].line)));
      }
      if (!name.empty()) inStream_.emplace(name, def);
      inStreamOrder_.push_back(def);
      i = j < statements.size() && statements[j].op == "PEND" ? j : j - 1;
    }
  }

  void readJobMember() {
    findInStream();
    const std::vector<Statement>& statements = main_.statements;
    std::optional<Frame> frame;
    bool ended = false;  // after a null statement, until the next JOB
    for (std::size_t i = 0; i < statements.size() && !stopped_; ++i) {
      const Statement& st = statements[i];
      if (st.op == "PROC") {
        const auto def = std::find_if(inStreamOrder_.begin(), inStreamOrder_.end(),
                                      [&](const InStream& d) { return d.proc == i; });
        if (def != inStreamOrder_.end()) {
          i = def->end < statements.size() && statements[def->end].op == "PEND" ? def->end
                                                                                : def->end - 1;
        }
        continue;
      }
      if (st.op == "JOB") {
        frame = newJob(st.name.empty() ? member_.name : st.name, statementPlace(main_, st));
        ended = false;
        continue;
      }
      if (st.op.empty()) {
        frame.reset();
        ended = true;
        continue;
      }
      if (ended) continue;
      if (!frame) frame = newJob(member_.name, Place{member_.path, 1, 0, 0});
      statement(main_, st, *frame);
    }
    if (jobs_.empty() && inStreamOrder_.empty() && notes_.empty()) {
      addNote(Place{member_.path, 1, 0, 0}, "holds no JOB, EXEC or PROC statement");
    }
    // Each in-stream procedure as it reads with its own defaults, called or not.
    for (const InStream& def : inStreamOrder_) {
      const Statement& proc = statements[def.proc];
      if (proc.name.empty()) continue;
      Frame own;
      own.quiet = true;
      own.path = {toUpper(proc.name)};
      own.depth = 1;
      own.job = false;
      own.unit = procedureUnit(proc.name, statementPlace(main_, proc), true);
      applyDefaults(main_, proc, own.symbols, Symbols{});
      range(main_, def.proc + 1, def.end, own);
    }
  }

  void readProcedureMember() {
    const std::vector<Statement>& statements = main_.statements;
    std::size_t begin = 0;
    std::size_t end = statements.size();
    Frame frame;
    frame.quiet = true;
    frame.path = {toUpper(member_.name)};
    frame.depth = 1;
    Place at{member_.path, 1, 0, 0};
    if (!statements.empty() && statements.front().op == "PROC") {
      at = statementPlace(main_, statements.front());
      applyDefaults(main_, statements.front(), frame.symbols, Symbols{});
      begin = 1;
    }
    for (std::size_t i = begin; i < statements.size(); ++i) {
      if (statements[i].op == "PEND") {
        end = i;
        break;
      }
    }
    frame.unit = procedureUnit(member_.name, at, false);
    range(main_, begin, end, frame);
  }

  Frame newJob(const std::string& name, const Place& at) {
    Frame frame;
    frame.job = true;
    frame.unit = jobs_.size();
    frame.owner = jobs_.size();
    jobWork_.emplace_back();
    Unit unit;
    unit.kind = UnitKind::kJob;
    unit.name = name;
    unit.at = at;
    jobs_.push_back(std::move(unit));
    jobStepsSeen_.emplace_back();
    return frame;
  }

  std::size_t procedureUnit(const std::string& name, const Place& at, bool inStream) {
    const std::string key = toUpper(name);
    const auto found = procedureIndex_.find(key);
    if (found != procedureIndex_.end()) return found->second;
    Unit unit;
    unit.kind = UnitKind::kProcedure;
    unit.name = name;
    unit.at = at;
    unit.inStream = inStream;
    procedures_.push_back(std::move(unit));
    procedureStepsSeen_.emplace_back();
    procedureIndex_.emplace(key, procedures_.size() - 1);
    return procedures_.size() - 1;
  }

  // The symbol `param` names given its value, with the symbols of `from` in it: by SET, by a
  // PROC statement's default or by the EXEC that calls a procedure.
  void assign(const Parsed& parsed, const Statement& st, const Param& param, Symbols& symbols,
              const Symbols& from) {
    const Place at = placeOf(parsed, st, param.offset, param.value.size());
    Substituted value = substitute(param.value, from);
    if (value.cut) {
      addNote(at, "the value of the symbol " + shown(param.keyword) + " is longer than the " +
                      std::to_string(kLongestValue) +
                      " characters JCL allows a symbol: it is cut there");
    }
    symbols[param.keyword] = {std::move(value.text), at, std::move(value.unset)};
  }

  // The PROC statement's defaults into `symbols`, their symbols taken from `outer`.
  void applyDefaults(const Parsed& parsed, const Statement& proc, Symbols& symbols,
                     const Symbols& outer) {
    for (const Param& param : splitParams(proc.operands)) {
      if (param.keyword.empty()) continue;
      assign(parsed, proc, param, symbols, outer);
    }
  }

  void range(const Parsed& parsed, std::size_t begin, std::size_t end, Frame& frame) {
    for (std::size_t i = begin; i < end && !stopped_; ++i)
      statement(parsed, parsed.statements[i], frame);
  }

  void statement(const Parsed& parsed, const Statement& st, Frame& frame) {
    if (++statements_ > options_.statementBudget) {
      const std::string budget = std::to_string(options_.statementBudget);
      // Only a member that calls procedures or includes groups grows past its own statements.
      addNote(statementPlace(parsed, st),
              expanded_ ? "the procedures and INCLUDE groups here expand past " + budget +
                              " statements: the rest of the member is not read"
                        : "the member holds more than " + budget +
                              " statements: the rest of it is not read");
      stopped_ = true;
      return;
    }
    if (st.op == "EXEC") {
      exec(parsed, st, frame);
    } else if (st.op == "SET") {
      for (const Param& param : splitParams(st.operands)) {
        if (param.keyword.empty()) continue;
        assign(parsed, st, param, frame.symbols, frame.symbols);
      }
    } else if (st.op == "DD") {
      dd(parsed, st, frame);
    } else if (st.op == "INCLUDE") {
      include(parsed, st, frame);
    }
  }

  void exec(const Parsed& parsed, const Statement& st, Frame& frame) {
    frame.step = st.name;
    frame.runs = Runs::kOther;
    const std::vector<Param> params = splitParams(st.operands);
    const Param* pgm = keyword(params, "PGM");
    const Param* proc = keyword(params, "PROC");
    if (proc == nullptr && !params.empty() && params.front().keyword.empty()) {
      proc = &params.front();
    }
    if (pgm == nullptr && proc == nullptr) {
      addNote(statementPlace(parsed, st), "EXEC names no program (PGM=) and no procedure");
      return;
    }
    const Param& named = pgm != nullptr ? *pgm : *proc;
    const Place at = placeOf(parsed, st, named.offset, named.value.size());
    const Substituted name = substitute(named.value, frame.symbols);
    const std::string what = (pgm != nullptr ? "PGM=" : "the procedure ") + shown(named.value);
    if (!name.unset.empty()) {
      if (!frame.quiet) {
        addNote(at, what + ": the symbol " + name.unset + " is not set, so the step is left out");
      }
      return;
    }
    const std::string target(unquoted(name.text));
    if (pgm != nullptr && startsWith(target, "*.")) {
      addNote(at,
              "PGM=" + shown(target) + " runs a program that an earlier step made; it is left out");
      return;
    }
    if (!isName(target)) {
      addNote(at, what + " is no name of a " + (pgm != nullptr ? "program" : "procedure") +
                      "; the step is left out");
      return;
    }
    Step step;
    step.name = st.name;
    step.procedure = pgm == nullptr;
    step.target = target;
    step.at = at;
    step.via = name.symbol;
    step.assignment = name.at;
    addStep(frame, step);
    if (pgm == nullptr) {
      call(parsed, st, params, step, frame);
      return;
    }
    const std::string upper = toUpper(target);
    if (isBuildProgram(upper)) frame.runs = Runs::kBuild;
    if (upper == "IKJEFT01" || upper == "IKJEFT1A" || upper == "IKJEFT1B") {
      frame.runs = Runs::kTso;
    } else if (upper == "DFHCSDUP") {
      frame.runs = Runs::kCsd;
    } else if (upper == "DFSRRC00") {
      frame.runs = Runs::kIms;
      imsRegion(parsed, st, params, frame);
    }
  }

  // An IMS region: PARM=(type,program,psb,...) names the program it runs.
  void imsRegion(const Parsed& parsed, const Statement& st, const std::vector<Param>& params,
                 Frame& frame) {
    const Param* parm = keyword(params, "PARM");
    if (parm == nullptr) {
      addNote(statementPlace(parsed, st),
              "the IMS region of this step has no PARM= to name its program");
      return;
    }
    const Place at = placeOf(parsed, st, parm->offset, parm->value.size());
    const Substituted value = substitute(parm->value, frame.symbols);
    std::string_view text = trim(value.text);
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
      text = text.substr(1, text.size() - 2);
    }
    text = unquoted(text);
    const std::size_t comma = text.find(',');
    const std::string_view rest =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::string program(unquoted(rest.substr(0, std::min(rest.find(','), rest.size()))));
    if (!value.unset.empty() && program.find('&') != std::string::npos) {
      if (!frame.quiet) {
        addNote(at, "PARM of the IMS region: the symbol " + value.unset + " is not set");
      }
      return;
    }
    if (!isName(program)) {
      addNote(at, "the PARM of the IMS region names no program");
      return;
    }
    Step step;
    step.name = st.name;
    step.target = program;
    step.at = at;
    step.via = "PARM";
    addStep(frame, step);
  }

  void dd(const Parsed& parsed, const Statement& st, Frame& frame) {
    const std::size_t dot = st.name.rfind('.');
    const std::string ddname =
        toUpper(dot == std::string::npos ? st.name : st.name.substr(dot + 1));
    if (frame.runs == Runs::kBuild) {
      builtMembers(parsed, st, ddname, frame);
      return;
    }
    if (frame.runs == Runs::kService && ddname == "SYSUT1") {
      serviceProgram(parsed, st, frame);
      return;
    }
    if (st.data.empty() || frame.runs == Runs::kOther || frame.runs == Runs::kIms) return;
    if (frame.runs == Runs::kTso && ddname == "SYSTSIN") {
      tsoCommands(parsed, st, frame);
    } else if (frame.runs == Runs::kCsd && ddname == "SYSIN") {
      if (csdSeen_.insert(std::make_pair(parsed.path, st.data.front().first)).second) {
        csd_.push_back({parsed.path, st.data.front().first, st.dataText});
      }
    }
  }

  // A member a build step names: DSN=LIBRARY(MEMBER) of its DD statements (a generation such
  // as (+1) is none), and in in-stream data the binder's NAME MEMBER(R) and INCLUDE
  // DD(MEMBER,...).
  void builtMembers(const Parsed& parsed, const Statement& st, const std::string& ddname,
                    Frame& frame) {
    const auto add = [&](std::string_view member, Place at, const std::string& via) {
      if (!isName(member)) return;
      Step step;
      step.name = frame.step;
      step.role = Role::kBuild;
      step.target = toUpper(member);
      step.at = std::move(at);
      step.via = via;
      addStep(frame, std::move(step));
    };
    const std::vector<Param> params = splitParams(st.operands);
    const Param* dsn = keyword(params, "DSN");
    if (dsn == nullptr) dsn = keyword(params, "DSNAME");
    if (dsn != nullptr) {
      const std::string name = substitute(dsn->value, frame.symbols).text;
      const std::size_t open = name.find('(');
      const std::size_t close = name.rfind(')');
      if (open != std::string::npos && close != std::string::npos && open < close &&
          !startsWith(name, "&&")) {
        add(std::string_view(name).substr(open + 1, close - open - 1),
            placeOf(parsed, st, dsn->offset, dsn->value.size()), ddname);
      }
    }
    for (const auto& [line, text] : st.data) {
      const std::string upper = toUpper(text);
      const std::size_t first = upper.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const bool name = upper.compare(first, 5, "NAME ") == 0;
      const bool include = upper.compare(first, 8, "INCLUDE ") == 0;
      if (!name && !include) continue;
      const std::size_t from = upper.find_first_not_of(' ', first + (name ? 5 : 8));
      if (from == std::string::npos) continue;
      const std::size_t end = std::min(upper.find(' ', from), upper.size());
      std::string_view operand = std::string_view(text).substr(from, end - from);
      const std::size_t open = operand.find('(');
      if (include) {
        // INCLUDE DD(MEMBER,MEMBER): the members; INCLUDE DD alone brings in a whole data set.
        if (open == std::string_view::npos) continue;
        std::string_view list = operand.substr(open + 1);
        list = list.substr(0, std::min(list.find(')'), list.size()));
        std::size_t offset = from + open + 1;
        while (!list.empty()) {
          const std::size_t comma = std::min(list.find(','), list.size());
          add(list.substr(0, comma),
              Place{parsed.path, line, static_cast<unsigned>(offset + 1),
                    static_cast<unsigned>(comma)},
              "INCLUDE");
          offset += comma + 1;
          list = comma < list.size() ? list.substr(comma + 1) : std::string_view();
        }
        continue;
      }
      operand = operand.substr(0, std::min(open, operand.size()));
      add(operand,
          Place{parsed.path, line, static_cast<unsigned>(from + 1),
                static_cast<unsigned>(operand.size())},
          "NAME");
    }
  }

  // The PGMNAME= line of a DFHLS2WS or DFHWS2LS step's in-stream input names its program.
  void serviceProgram(const Parsed& parsed, const Statement& st, Frame& frame) {
    for (const auto& [line, text] : st.data) {
      const std::string upper = toUpper(text);
      const std::size_t first = upper.find_first_not_of(' ');
      if (first == std::string::npos || upper.compare(first, 8, "PGMNAME=") != 0) continue;
      const std::size_t from = first + 8;
      const std::size_t end = std::min(upper.find(' ', from), upper.size());
      const std::string_view program = std::string_view(text).substr(from, end - from);
      if (!isName(program)) {
        addNote(Place{parsed.path, line, 0, 0},
                "PGMNAME=" + shown(program) + " is no name of a program; the service is left out");
        continue;
      }
      Step step;
      step.name = frame.step;
      step.role = Role::kService;
      step.target = std::string(program);
      step.at = Place{parsed.path, line, static_cast<unsigned>(from + 1),
                      static_cast<unsigned>(program.size())};
      step.via = "PGMNAME";
      addStep(frame, std::move(step));
    }
  }

  // The TSO commands of an in-stream SYSTSIN: RUN PROGRAM(name) under DSN, and CALL of a
  // load module, 'library(member)' or *(member).
  void tsoCommands(const Parsed& parsed, const Statement& st, Frame& frame) {
    struct Piece {
      std::size_t offset;
      unsigned line;
      unsigned column;
    };
    std::string command;
    std::vector<Piece> pieces;
    const auto finish = [&] {
      inspectTso(parsed, command, pieces, frame);
      command.clear();
      pieces.clear();
    };
    for (const auto& [line, text] : st.data) {
      std::string_view body = text;
      while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
      const bool more = !body.empty() && (body.back() == '-' || body.back() == '+');
      if (more) body.remove_suffix(1);
      pieces.push_back({command.size(), line, 1});
      command.append(body);
      command += ' ';
      if (!more) finish();
    }
    if (!command.empty()) finish();
  }

  template <typename Pieces>
  void inspectTso(const Parsed& parsed, const std::string& command, const Pieces& pieces,
                  Frame& frame) {
    const std::string upper = toUpper(command);
    const std::size_t first = upper.find_first_not_of(' ');
    if (first == std::string::npos) return;
    const std::size_t verbEnd = std::min(upper.find_first_of(" (", first), upper.size());
    const std::string verb = upper.substr(first, verbEnd - first);
    std::size_t open = std::string::npos;
    if (verb == "RUN") {
      for (const char* option : {"PROGRAM(", "PROG("}) {
        std::size_t at = upper.find(option, verbEnd);
        while (at != std::string::npos && at > 0 && upper[at - 1] != ' ' && upper[at - 1] != ',') {
          at = upper.find(option, at + 1);
        }
        if (at != std::string::npos) {
          open = at + std::string_view(option).size() - 1;
          break;
        }
      }
    } else if (verb == "CALL") {
      open = upper.find('(', verbEnd);
    } else {
      return;
    }
    if (open == std::string::npos) return;
    const std::size_t close = upper.find(')', open);
    if (close == std::string::npos) return;
    const std::string_view value =
        unquoted(std::string_view(command).substr(open + 1, close - open - 1));
    if (!isName(value)) return;
    Place at{parsed.path, 0, 0, static_cast<unsigned>(value.size())};
    const std::size_t offset = static_cast<std::size_t>(value.data() - command.data());
    for (const auto& piece : pieces) {
      if (piece.offset > offset) break;
      at.line = piece.line;
      at.column = piece.column + static_cast<unsigned>(offset - piece.offset);
    }
    Step step;
    step.name = frame.step;
    step.target = std::string(value);
    step.at = at;
    step.via = "SYSTSIN";
    addStep(frame, step);
  }

  std::string through(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& name : path) text += (text.empty() ? "" : ", ") + name;
    return text;
  }

  const Parsed* cataloged(const std::string& name) {
    const std::string key = toUpper(name);
    const auto found = members_.find(key);
    if (found != members_.end()) return found->second.get();
    std::unique_ptr<Parsed> parsed;
    if (std::optional<Member> member = lookup_ ? lookup_(name) : std::nullopt) {
      parsed = std::make_unique<Parsed>();
      parsed->name = member->name.empty() ? name : member->name;
      parsed->path = member->path;
      std::vector<Note> notes;
      parsed->statements = StatementParser(member->text, member->path, notes).parse();
      for (Note& note : notes) addNote(note.at, note.message);
    }
    return members_.emplace(key, std::move(parsed)).first->second.get();
  }

  // Reads the procedure that `step` calls, with the symbols of the call.
  void call(const Parsed& parsed, const Statement& st, const std::vector<Param>& params,
            const Step& step, Frame& frame) {
    const std::string key = toUpper(step.target);
    // The DD statements that follow the EXEC (INPUT.SYSUT1, COBOL.SYSIN) are the step's own.
    if (isServiceProcedure(key)) {
      frame.runs = Runs::kService;
      if (frame.owner != kNoJob) jobWork_[frame.owner].runs = true;
      if (!inStream_.count(key) && cataloged(step.target) == nullptr) return;
    } else if (among(kBuildProcedures, key) && !inStream_.count(key) &&
               cataloged(step.target) == nullptr) {
      frame.runs = Runs::kBuild;
      if (frame.owner != kNoJob) jobWork_[frame.owner].builds = true;
      addNote(step.at, "the procedure " + step.target +
                           " is not found; it is taken for the compile procedure of that name");
      return;
    }
    const bool builtBefore = frame.owner != kNoJob && jobWork_[frame.owner].builds;
    const bool ranBefore = frame.owner != kNoJob && jobWork_[frame.owner].runs;
    callProcedure(parsed, st, params, step, frame, key);
    // A procedure that compiled and ran nothing else is a compile procedure.
    if (frame.owner != kNoJob && frame.runs == Runs::kOther) {
      const JobWork& work = jobWork_[frame.owner];
      if (work.builds && !builtBefore && (work.runs == ranBefore)) frame.runs = Runs::kBuild;
    }
  }

  void callProcedure(const Parsed& parsed, const Statement& st, const std::vector<Param>& params,
                     const Step& step, const Frame& frame, const std::string& key) {
    if (std::find(frame.path.begin(), frame.path.end(), key) != frame.path.end()) {
      addNote(step.at, "the procedure " + step.target + " calls itself (through " +
                           through(frame.path) + "); it is not read again");
      return;
    }
    if (frame.depth >= options_.maxDepth) {
      addNote(step.at, "procedures nest more than " + std::to_string(options_.maxDepth) +
                           " deep here: " + step.target + " is not read");
      return;
    }
    Frame inner;
    inner.job = false;
    inner.owner = frame.owner;
    inner.quiet = frame.quiet;
    inner.path = frame.path;
    inner.path.push_back(key);
    inner.depth = frame.depth + 1;
    inner.symbols = frame.symbols;
    const Parsed* from = nullptr;
    const Statement* proc = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    const auto own = inStream_.find(key);
    if (own != inStream_.end()) {
      from = &main_;
      proc = &main_.statements[own->second.proc];
      begin = own->second.proc + 1;
      end = own->second.end;
      inner.unit = procedureUnit(proc->name, statementPlace(main_, *proc), true);
    } else {
      from = cataloged(step.target);
      if (from == nullptr) {
        if (frame.owner != kNoJob) jobWork_[frame.owner].runs = true;  // what it runs is not known
        addNote(step.at, "the procedure " + step.target + " is not found; its steps are left out");
        return;
      }
      const std::vector<Statement>& statements = from->statements;
      end = statements.size();
      Place at{from->path, 1, 0, 0};
      if (!statements.empty() && statements.front().op == "PROC") {
        proc = &statements.front();
        at = statementPlace(*from, *proc);
        begin = 1;
      }
      for (std::size_t i = begin; i < statements.size(); ++i) {
        if (statements[i].op == "PEND") {
          end = i;
          break;
        }
      }
      inner.unit = procedureUnit(from->name, at, false);
    }
    if (proc != nullptr) applyDefaults(*from, *proc, inner.symbols, frame.symbols);
    for (const Param& param : params) {
      if (param.keyword.empty() || param.keyword.find('.') != std::string::npos ||
          isExecKeyword(param.keyword)) {
        continue;
      }
      assign(parsed, st, param, inner.symbols, frame.symbols);
    }
    expanded_ = true;
    range(*from, begin, end, inner);
  }

  // INCLUDE MEMBER=name: the group's statements read in place.
  void include(const Parsed& parsed, const Statement& st, Frame& frame) {
    const std::vector<Param> params = splitParams(st.operands);
    const Param* member = keyword(params, "MEMBER");
    if (member == nullptr) return;
    const Place at = placeOf(parsed, st, member->offset, member->value.size());
    const std::string name(unquoted(substitute(member->value, frame.symbols).text));
    const std::string key = "INCLUDE " + toUpper(name);
    if (std::find(frame.path.begin(), frame.path.end(), key) != frame.path.end()) {
      addNote(at, "the INCLUDE group " + shown(name) + " includes itself; it is not read again");
      return;
    }
    if (frame.depth >= options_.maxDepth) {
      addNote(at, "INCLUDE groups nest more than " + std::to_string(options_.maxDepth) +
                      " deep here: " + shown(name) + " is not read");
      return;
    }
    const Parsed* group = isName(name) ? cataloged(name) : nullptr;
    if (group == nullptr) {
      addNote(at,
              "the INCLUDE group " + shown(name) + " is not found; its statements are left out");
      return;
    }
    frame.path.push_back(key);
    ++frame.depth;
    expanded_ = true;
    range(*group, 0, group->statements.size(), frame);
    --frame.depth;
    frame.path.pop_back();
  }

  const Member& member_;
  const MemberLookup& lookup_;
  const Options& options_;
  Parsed main_;
  std::map<std::string, InStream> inStream_;  // by upper-case name
  std::vector<InStream> inStreamOrder_;
  std::map<std::string, std::unique_ptr<Parsed>> members_;  // by upper-case name; null: none
  std::vector<Unit> jobs_;
  std::vector<Unit> procedures_;
  std::map<std::string, std::size_t> procedureIndex_;
  using StepKey =
      std::tuple<bool, std::string, std::string, unsigned, unsigned, std::string, std::string>;
  std::vector<std::set<StepKey>> jobStepsSeen_;
  std::vector<std::set<StepKey>> procedureStepsSeen_;
  std::vector<JobWork> jobWork_;  // by index into jobs_
  std::vector<CsdText> csd_;
  std::set<std::pair<std::string, unsigned>> csdSeen_;
  std::vector<Note> notes_;
  std::set<std::tuple<std::string, unsigned, std::string>> notesSeen_;
  std::size_t statements_ = 0;
  bool expanded_ = false;  // a procedure or INCLUDE group has been read into the member
  bool stopped_ = false;
};

}  // namespace

namespace {

template <std::size_t N>
bool among(const char* const (&names)[N], std::string_view name) {
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* known) { return equalsUpper(name, known); });
}

}  // namespace

bool isUtility(std::string_view program) { return among(kUtilities, program); }

bool isBuildProgram(std::string_view program) { return among(kBuildPrograms, program); }

bool isServiceProcedure(std::string_view procedure) { return among(kServiceProcedures, procedure); }

Result readJcl(const Member& member, bool procedure, const MemberLookup& lookup,
               const Options& options) {
  return Reader(member, lookup, options).run(procedure);
}

}  // namespace quorvel::view::jcl
