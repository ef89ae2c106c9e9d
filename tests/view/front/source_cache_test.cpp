// The cache of scans: a record holds every field of the facts, and an answer with the cache is
// the answer without it, whatever happened to the sources, the copybooks or the database.
#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "view/front/source_cache.h"
#include "view/front/source_record.h"
#include "view_test_support.h"

namespace quorvel::view {
namespace {

using testing::line;
using testing::program;
using testing::readFile;
using testing::ScratchTest;
using testing::view;
using testing::ViewRun;
using testing::writeFile;

namespace fs = std::filesystem;

// ---- the record ---------------------------------------------------------------------------

// Every field written out by hand, apart from the codec's own list: a field the codec leaves
// out reads back as its default and shows here.
std::string show(const Site& s) {
  return s.file + "|" + std::to_string(s.line) + "|" + std::to_string(s.column) + "|" +
         std::to_string(s.length) + "|" + s.via + "|" + s.step + "|" +
         s.assignmentFile.value_or("-") + "|" + std::to_string(s.assignmentLine.value_or(0)) + "|" +
         s.copiedAtFile.value_or("-") + "|" + std::to_string(s.copiedAtLine.value_or(0)) + "|" +
         certaintyName(s.certainty);
}

std::string show(const Facts& f) {
  std::string out;
  for (const ReportInfo& r : f.reports) {
    out += "report " + r.path + "|" + r.date + "|" + std::to_string(r.programs) + "|" +
           std::to_string(r.columns) + "|" + std::to_string(r.tagJump) + "\n";
  }
  out += "counts " + std::to_string(f.sources) + "|" + std::to_string(f.jclMembers) + "|" +
         std::to_string(f.csdFiles) + "\n";
  for (const ProgramFact& p : f.programs) {
    out += "program " + p.name + "|" + p.source.value_or("-") + "|" +
           std::to_string(p.line.value_or(0)) + "|" + std::to_string(p.report.value_or(99)) + "|" +
           std::to_string(p.row) + "|" + p.where + "|" + std::to_string(p.function);
    for (const std::string& entry : p.entries) out += "|entry " + entry;
    out += "\n";
  }
  for (const NodeFact& n : f.nodes) {
    out += std::string("node ") + kindName(n.kind) + "|" + n.name + "|" + n.file + "|" +
           std::to_string(n.line) + "|" + n.group + "|" + n.where + "\n";
  }
  for (const DefinitionFact& d : f.definitions) {
    out +=
        "definition " + d.name + "|" + d.group + "|" + d.file + "|" + std::to_string(d.line) + "\n";
  }
  for (const CallFact& c : f.calls) {
    out += "call " + std::to_string(c.caller) + "|" + std::to_string(c.callerNode.value_or(99)) +
           "|" + c.callee + "|" + (c.calleeKind ? kindName(*c.calleeKind) : "-") + "|" +
           kindName(c.kind) + "|" + std::to_string(c.dataName) + "|" + std::to_string(c.count) +
           "|" + std::to_string(c.atLeast) + "|" + std::to_string(c.line.value_or(0)) + "|" +
           certaintyName(c.certainty) + "\n";
    for (const Site& site : c.sites) out += "  site " + show(site) + "\n";
    out += "  commarea " + std::to_string(c.commarea.handsOver) + "|" +
           (c.commarea.received ? c.commarea.received->copybook + " " + c.commarea.received->field
                                : std::string("-")) +
           "\n";
    for (const FieldValueFact& value : c.commarea.values) {
      out += "  value " + value.field.copybook + " " + value.field.field + "=" + value.value + "@" +
             value.file + ":" + std::to_string(value.line) + "\n";
    }
  }
  for (const std::string& column : f.columns) out += "column " + column + "\n";
  for (const std::string& file : f.filesRead) out += "read " + file + "\n";
  return out;
}

std::string show(const SourceRecord& r) {
  const ScannedSource& s = r.source;
  std::string out = "source " + s.path + "|" + std::to_string(s.read) + "|" + s.error + "|" +
                    std::to_string(s.programs) + "|" + std::to_string(s.hash) + "\n" +
                    show(s.facts);
  for (const std::string& warning : s.warnings) out += "warning " + warning + "\n";
  const auto stamp = [](const FileStamp& f) {
    return std::to_string(f.size) + "|" + std::to_string(f.mtime) + "|" + std::to_string(f.hash);
  };
  out += "stamp " + stamp(r.stamp) + "\n";
  for (const CopyLookup& l : r.lookups) {
    out += "lookup " + l.member + "|" + l.library + "|" + l.path.value_or("-") + "|" + l.warning;
    for (const std::string& file : l.expanding) out += "|" + file;
    out += "\n";
  }
  for (const auto& [path, f] : r.copybooks) out += "copybook " + path + "|" + stamp(f) + "\n";
  return out;
}

// Each field set to a value other than its default, and each list of two.
SourceRecord everyField() {
  SourceRecord r;
  ScannedSource& s = r.source;
  s.path = "cbl/PAY.cbl";
  s.read = true;
  s.error = "an error";
  s.programs = 2;
  s.hash = 0xFEDCBA9876543210ULL;
  s.warnings = {"w1", "w2"};
  Facts& f = s.facts;
  f.reports = {{"A.XRF", "260101", 3, 4, true}, {"B.XRF", "260102", 5, 6, false}};
  f.sources = 7;
  f.jclMembers = 8;
  f.csdFiles = 9;
  ProgramFact p;
  p.name = "PAY";
  p.source = "cbl/PAY.cbl";
  p.line = 3;
  p.report = 1;
  p.row = 12;
  p.entries = {"PAYE1", "PAYE2"};
  p.where = "cbl/PAY.cbl:3";
  p.function = true;
  f.programs = {p, p};
  f.programs[1].name = "PAY2";
  NodeFact n{NodeKind::kTransaction, "TR01", "csd/x.csd", 14, "GRP", "csd/x.csd:14"};
  f.nodes = {n, n};
  f.nodes[1].kind = NodeKind::kCopybook;
  f.definitions = {{"DEF", "G1", "csd/x.csd", 15}, {"DEF2", "G2", "csd/y.csd", 16}};
  Site site;
  site.file = "cpy/X.cpy";
  site.line = 17;
  site.column = 18;
  site.length = 19;
  site.via = "WS-PGM";
  site.step = "STEP1";
  site.assignmentFile = "cbl/PAY.cbl";
  site.assignmentLine = 20;
  site.copiedAtFile = "cbl/PAY.cbl";
  site.copiedAtLine = 21;
  site.certainty = Certainty::kPossible;
  CallFact c;
  c.caller = 1;
  c.callerNode = 1;
  c.callee = "SUB";
  c.calleeKind = NodeKind::kFunction;
  c.kind = CallKind::kXctl;
  c.dataName = true;
  c.count = 10;
  c.atLeast = true;
  c.line = 22;
  c.sites = {site, site};
  c.sites[1].line = 23;
  c.certainty = Certainty::kResolved;
  c.commarea.handsOver = true;
  c.commarea.values = {{{"COCOM", "CDEMO-TO-PROGRAM"}, "PGMA", "cbl/PAY.cbl", 24},
                       {{"COCOM", "CDEMO-FROM-PROGRAM"}, "PAY", "cpy/X.cpy", 3}};
  c.commarea.received = FieldName{"COCOM", "CDEMO-TO-PROGRAM"};
  f.calls = {c, c};
  f.calls[1].commarea = CommareaFact();
  f.calls[1].callee = "SUB2";
  f.columns = {"C1", "C2"};
  f.filesRead = {"cbl/PAY.cbl", "cpy/X.cpy"};
  r.stamp = {123, -456, 789};
  r.lookups = {{"X", "LIB", {"cbl/PAY.cbl", "cpy/Y.cpy"}, "cpy/X.cpy", "a warning"},
               {"Y", "", {"cbl/PAY.cbl"}, std::nullopt, ""}};
  r.copybooks = {{"cpy/X.cpy", {1, 2, 3}}, {"cpy/Y.cpy", {-1, 0, 0}}};
  return r;
}

TEST(SourceRecordTest, EveryFieldComesBack) {
  const SourceRecord record = everyField();
  const std::optional<SourceRecord> back = decodeRecord(encodeRecord(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(show(*back), show(record));
}

// A field added to the facts changes their size: this says to add it to the codec's list
// (source_record.cpp) and to everyField() above. The sizes are those of 64-bit libstdc++.
TEST(SourceRecordTest, TheFactsHaveTheFieldsThisTestKnows) {
#if defined(__GLIBCXX__) && UINTPTR_MAX == UINT64_MAX
  EXPECT_EQ(sizeof(ReportInfo), 88u);
  EXPECT_EQ(sizeof(Site), 216u);
  EXPECT_EQ(sizeof(ProgramFact), 168u);
  EXPECT_EQ(sizeof(NodeFact), 144u);
  EXPECT_EQ(sizeof(DefinitionFact), 104u);
  EXPECT_EQ(sizeof(CallFact), 224u);
  EXPECT_EQ(sizeof(Facts), 192u);
  EXPECT_EQ(sizeof(ScannedSource) - sizeof(cobol::SourceResult), 304u);
#else
  GTEST_SKIP() << "the sizes are those of 64-bit libstdc++";
#endif
}

TEST(SourceRecordTest, AnythingButAWholeRecordIsNone) {
  const std::string bytes = encodeRecord(everyField());
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(decodeRecord(bytes.substr(0, size))) << size;
  }
  EXPECT_FALSE(decodeRecord(bytes + "x"));
  std::string otherVersion = bytes;
  otherVersion[0] = static_cast<char>(kRecordVersion + 1);
  EXPECT_FALSE(decodeRecord(otherVersion));
  // A string that names one the record never held is no record.
  EXPECT_FALSE(decodeRecord(std::string(1, static_cast<char>(kRecordVersion)) + "\x03"));
  // A length past the end is refused before anything is made of it.
  EXPECT_FALSE(
      decodeRecord(std::string(1, static_cast<char>(kRecordVersion)) + "\x0A\xFF\xFF\xFF\xFF\x0F"));
}

// ---- the cache on a small system ---------------------------------------------------------

// A system of three programs, a copybook that two of them copy, a copybook missing, JCL and a
// CSD; every file an hour old, so that the cache trusts the stamps it takes.
class SourceCacheTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("sys/cbl");
    fs::create_directories("sys/cpy");
    fs::create_directories("sys/jcl");
    fs::create_directories("sys/csd");
    put("sys/cbl/PAYMAIN.cbl",
        program("PAYMAIN", line("01 WS-PGM PIC X(8) VALUE 'PAYCALC'.") + line("COPY PAYREC."),
                line("    CALL WS-PGM") + line("    CALL 'PAYPRNT'") +
                    line("    EXEC CICS LINK PROGRAM('PAYAUDT') END-EXEC")));
    put("sys/cbl/PAYCALC.cbl", program("PAYCALC", line("COPY PAYREC.") + line("COPY PAYLATE."),
                                       line("    CALL 'PAYPRNT'")));
    put("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOUPPER'")));
    put("sys/cpy/PAYREC.cpy", line("01 PAY-REC PIC X(80).") + line("01 PAY-NEXT PIC X(8)."));
    put("sys/jcl/PAYJOB.jcl", "//PAYJOB JOB\n//STEP1 EXEC PGM=PAYMAIN\n");
    put("sys/csd/pay.csd",
        "DEFINE TRANSACTION(PAY1) GROUP(PAYG) PROGRAM(PAYMAIN)\n"
        "DEFINE PROGRAM(PAYMAIN) GROUP(PAYG)\n");
    // The folders too: the cache trusts an old folder's time to say that no file came or went.
    // Windows' C++ runtime cannot set a folder's time (it opens folders as files): there the
    // whole suite still runs through the cache, but these checks of its trust are left out.
    for (const char* folder : {"sys/cbl", "sys/cpy", "sys/jcl", "sys/csd", "sys"}) {
      std::error_code failed;
      fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1), failed);
      if (failed) GTEST_SKIP() << "a folder's time cannot be set here: " << failed.message();
    }
  }

  // Writes `path` with a time an hour ago: the stamp of a file nobody is editing.
  static void put(const std::string& path, const std::string& contents) {
    writeFile(path, contents);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  // The same bytes' length and time with other bytes: a change the stamps cannot see, which
  // shows whether a run took a record or read the file.
  static void swapUnseen(const std::string& path, const std::string& contents) {
    const fs::file_time_type time = fs::last_write_time(path);
    ASSERT_EQ(contents.size(), fs::file_size(path));
    writeFile(path, contents);
    fs::last_write_time(path, time);
  }

  static ViewRun run(std::vector<std::string> args, const std::vector<std::string>& cache) {
    args.insert(args.end(), cache.begin(), cache.end());
    args.push_back("sys");
    return view(args);
  }

  // Every command on the system gives the same output, status and warnings with the cache as
  // without it.
  static void expectSameAnswers(const std::string& when) {
    const std::vector<std::vector<std::string>> commands = {
        {"summary"},
        {"json", "--exact"},
        {"json"},
        {"dot"},
        {"entry"},
        {"unreached"},
        {"cycles"},
        {"unresolved"},
        {"quickfix"},
        {"callers", "PAYPRNT"},
        {"callees", "PAYMAIN", "--all"},
        {"callers", "PAYREC", "--all", "--flat"}};
    for (const auto& command : commands) {
      const ViewRun without = run(command, {"--no-cache"});
      const ViewRun with = run(command, {"--cache", "c.db"});
      const std::string what = when + ": " + command.front();
      EXPECT_EQ(with.status, without.status) << what;
      EXPECT_EQ(with.out, without.out) << what;
      EXPECT_EQ(with.err, without.err) << what;
    }
    for (const char* command : {"tags", "html"}) {
      ASSERT_EQ(run({command, "-o", "without.out"}, {"--no-cache"}).status, 0);
      ASSERT_EQ(run({command, "-o", "with.out"}, {"--cache", "c.db"}).status, 0);
      EXPECT_EQ(readFile("with.out"), readFile("without.out")) << when << ": " << command;
    }
  }

  // The sources the cache holds records of.
  static std::vector<std::string> cachedPaths() {
    sqlite3* db = nullptr;
    std::vector<std::string> paths;
    EXPECT_EQ(sqlite3_open("c.db", &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT path FROM source ORDER BY path", -1, &select, nullptr),
              SQLITE_OK);
    while (sqlite3_step(select) == SQLITE_ROW) {
      paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return paths;
  }

  static void sql(const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("c.db", &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  static std::string json(const std::string& cacheFile = "c.db") {
    const ViewRun r =
        cacheFile.empty() ? run({"json"}, {"--no-cache"}) : run({"json"}, {"--cache", cacheFile});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(SourceCacheTest, EveryCommandAnswersAsWithoutTheCacheThroughChanges) {
  expectSameAnswers("first run");
  expectSameAnswers("second run");
  put("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'PAYLOG'")));
  expectSameAnswers("a source changed");
  put("sys/cpy/PAYREC.cpy", line("01 PAY-REC PIC X(80).") + line("    CALL 'PAYHIST'."));
  expectSameAnswers("a copybook changed");
  // The copybook that was missing comes, with a call in it: the programs that missed it see it.
  put("sys/cpy/PAYLATE.cpy", line("01 PAY-LATE PIC X(8) VALUE 'PAYLATE'."));
  expectSameAnswers("a missing copybook came");
  // A member of that name in the source's own folder, searched first: it is taken instead.
  put("sys/cbl/PAYREC", line("01 PAY-OWN PIC X(8)."));
  expectSameAnswers("a copybook came earlier in the search");
  EXPECT_NE(json().find("\"sys/cbl/PAYREC\""), std::string::npos);
  fs::remove("sys/cbl/PAYCALC.cbl");
  expectSameAnswers("a source deleted");
  EXPECT_EQ(cachedPaths(),
            (std::vector<std::string>{"sys/cbl/PAYMAIN.cbl", "sys/cbl/PAYPRNT.cbl"}));
  put("sys/cbl/PAYNEW.cbl", program("PAYNEW", line("COPY PAYREC."), line("    CALL 'PAYMAIN'")));
  expectSameAnswers("a source added");
}

// A second run reads no source whose stamp is the same: a change the stamp cannot see is not
// seen, as with make. That it is not is what shows the record was taken.
TEST_F(SourceCacheTest, ASourceWhoseStampIsTheSameIsTakenFromTheCache) {
  const std::string before = json();
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  EXPECT_EQ(json(), before);
  EXPECT_NE(json(""), before);
}

// git checkout and touch give a file a new time but the same bytes: the hash says it is the
// same, and the record stays, with the new stamp.
TEST_F(SourceCacheTest, ATouchedSourceIsKnownByItsHash) {
  const std::string before = json();
  const std::string bytes = readFile("sys/cbl/PAYPRNT.cbl");
  put("sys/cbl/PAYPRNT.cbl", bytes);  // the same bytes, another time
  // A cache that hashed nothing would read it again; one that compares the hash keeps it,
  // which the unseen change below then shows.
  EXPECT_EQ(json(), before);
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  EXPECT_EQ(json(), before);
}

TEST_F(SourceCacheTest, AFileChangedJustNowIsHashedNotTrusted) {
  writeFile("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOUPPER'")));
  json();
  // Within the same tick of the clock, the same size: only its bytes tell.
  const fs::file_time_type time = fs::last_write_time("sys/cbl/PAYPRNT.cbl");
  writeFile("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  fs::last_write_time("sys/cbl/PAYPRNT.cbl", time);
  EXPECT_EQ(json(), json(""));
}

TEST_F(SourceCacheTest, ACacheOfAnotherVersionOrOtherOptionsIsReadAnew) {
  json();
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  // Other options: the records are not theirs.
  const ViewRun defined = run({"json"}, {"--cache", "c.db", "-D", "X"});
  EXPECT_EQ(defined.out, run({"json"}, {"--no-cache", "-D", "X"}).out);
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOUPPER'")));
  // Another version wrote it.
  sql("UPDATE meta SET value = 'another version' WHERE key = 'reading'");
  const ViewRun other = run({"json"}, {"--cache", "c.db"});
  const ViewRun without = run({"json"}, {"--no-cache"});
  EXPECT_EQ(other.out, without.out);
  EXPECT_EQ(other.err, without.err);
  EXPECT_EQ(cachedPaths().size(), 3u);
}

TEST_F(SourceCacheTest, ARecordWhoseChecksumFailsIsReadFromItsFile) {
  const std::string before = json();
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  // One byte of the record changed: SQLite does not see it, the checksum does.
  sql("UPDATE source SET record = CAST(substr(record, 1, 10) || x'7F' || substr(record, 12) AS "
      "BLOB) WHERE path = 'sys/cbl/PAYPRNT.cbl'");
  EXPECT_EQ(json(), json(""));
  EXPECT_NE(json(""), before);
}

TEST_F(SourceCacheTest, AnOutputNeverReplacesTheCache) {
  ASSERT_EQ(run({"json"}, {"--cache", "c.db"}).status, 0);
  const std::string cache = readFile("c.db");
  for (const char* command : {"json", "sqlite", "tags"}) {
    const ViewRun r = run({command, "-o", "c.db"}, {"--cache", "c.db"});
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.err.find("c.db: is one of the inputs (c.db); it is not replaced"),
              std::string::npos)
        << command << ": " << r.err;
  }
  EXPECT_EQ(readFile("c.db"), cache);
}

TEST_F(SourceCacheTest, ADamagedDatabaseIsMadeAnewWithOneWarning) {
  const std::string right = json("");
  json();
  const std::uintmax_t size = fs::file_size("c.db");
  for (const std::string& damage : {std::string("truncated"), std::string("garbage")}) {
    if (damage == "truncated") {
      fs::resize_file("c.db", size / 2);
    } else {
      writeFile("c.db", std::string(8192, '\x5A'));
    }
    const ViewRun r = run({"json"}, {"--cache", "c.db"});
    EXPECT_EQ(r.status, 0) << damage;
    EXPECT_EQ(r.out, right) << damage;
    EXPECT_NE(r.err.find("warning: the cache c.db is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("damaged"), r.err.rfind("damaged")) << r.err;
    // Made anew: the next run says nothing of it.
    const ViewRun again = run({"json"}, {"--cache", "c.db"});
    EXPECT_EQ(again.out, right);
    EXPECT_EQ(again.err, run({"json"}, {"--no-cache"}).err);
  }
}

TEST_F(SourceCacheTest, ACacheThatCannotBeWrittenIsDoneWithoutWithOneWarning) {
  writeFile("plain-file", "");
  const ViewRun r = run({"json"}, {"--cache", "plain-file/c.db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, json(""));
  EXPECT_NE(r.err.find("warning: the cache plain-file/c.db cannot be used"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("cache"), r.err.rfind("cache")) << r.err;
}

// The user's cache folder by default, one database per set of inputs, none in the sources.
TEST_F(SourceCacheTest, TheDefaultCacheIsInTheUsersCacheFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the default folder comes from LOCALAPPDATA there";
#else
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_CACHE_HOME", (fs::current_path() / "xdg").string().c_str(), 1);
  const ViewRun first = view({"json", "sys"});
  const ViewRun other = view({"json", "sys/cbl"});
  if (saved) {
    setenv("XDG_CACHE_HOME", before.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  EXPECT_EQ(first.out, json(""));
  EXPECT_EQ(other.status, 0);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator("xdg/quorvel")) {
    if (entry.path().extension() == ".db") made.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(made.size(), 2u);
  for (const auto& entry : fs::recursive_directory_iterator("sys")) {
    EXPECT_EQ(entry.path().string().find(".db"), std::string::npos) << entry.path();
  }
  const std::optional<std::string> a = defaultCachePath({"sys"});
  const std::optional<std::string> b = defaultCachePath({"./sys/", "sys"});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
#endif
}

// Two runs at once on one cache, some of them after a change: each answers right.
TEST_F(SourceCacheTest, RunsAtOnceOnOneCacheEachAnswerRight) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell";
#else
  const std::string binary = QUORVEL_VIEW_BINARY;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) put("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'PAYLOG'")));
    if (round == 2) put("sys/cpy/PAYREC.cpy", line("    CALL 'PAYHIST'."));
    const std::string right = json("");
    std::string command;
    for (int n = 0; n < 4; ++n) {
      command += binary + " json --cache c.db sys > out" + std::to_string(n) + " 2>/dev/null & ";
    }
    int status = 0;
    testing::capture(command + "wait", &status);
    EXPECT_EQ(status, 0);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(readFile("out" + std::to_string(n)), right) << round << " " << n;
    }
  }
#endif
}

// A run killed in the middle of writing leaves the records as they were before it.
TEST_F(SourceCacheTest, ARunKilledWhileWritingLeavesTheCacheRight) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and SIGKILL";
#else
  const std::string right = json();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a run's store does: one transaction, killed before its end.
    sqlite3* db = nullptr;
    sqlite3_open("c.db", &db);
    sqlite3_exec(db,
                 "BEGIN IMMEDIATE; DELETE FROM meta; UPDATE source SET record = x'00', "
                 "checksum = 0; INSERT INTO source VALUES ('sys/cbl/GHOST.cbl', x'01', 1);",
                 nullptr, nullptr, nullptr);
    sqlite3_wal_checkpoint(db, nullptr);
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  swapUnseen("sys/cbl/PAYPRNT.cbl", program("PAYPRNT", "", line("    CALL 'CBL_TOLOWER'")));
  // The records survived whole: the unseen change is not seen, and no warning is given.
  const ViewRun after = run({"json"}, {"--cache", "c.db"});
  EXPECT_EQ(after.out, right);
  EXPECT_EQ(after.err.find("cache"), std::string::npos) << after.err;
  EXPECT_EQ(cachedPaths().size(), 3u);
#endif
}

// The function the language server calls gives what scanSources gives.
TEST_F(SourceCacheTest, ReadSourcesCachedGivesWhatScanSourcesGives) {
  const std::vector<std::string> files{"sys/cbl/PAYCALC.cbl", "sys/cbl/PAYMAIN.cbl",
                                       "sys/cbl/PAYPRNT.cbl", "sys/cbl/MISSING.cbl"};
  SourceOptions options;
  options.threads = 3;
  const std::vector<std::string> folders{"sys/cpy"};
  const std::vector<ScannedSource> plain = scanSources(files, folders, options);
  for (int round = 0; round < 2; ++round) {
    SourceCache cache("c.db");
    std::vector<std::string> warnings;
    const std::vector<ScannedSource> cached =
        readSourcesCached(files, folders, options, &cache, warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(cached.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      SourceRecord a;
      SourceRecord b;
      a.source = plain[i];
      b.source = cached[i];
      EXPECT_EQ(show(b), show(a)) << round << " " << files[i];
    }
  }
}

TEST(SourceCacheOptionsTest, HelpListsTheCacheOptionsAndTheyExcludeEachOther) {
  const ViewRun help = view({"--help"});
  EXPECT_NE(help.out.find("--cache FILE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--no-cache"), std::string::npos) << help.out;
  const ViewRun both = view({"summary", "--cache", "c.db", "--no-cache", "x"});
  EXPECT_NE(both.status, 0);
  EXPECT_NE(both.err.find("--no-cache"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace quorvel::view
