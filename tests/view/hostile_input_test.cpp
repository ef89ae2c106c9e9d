// quorvel-view under hostile input: names and paths made to harm a terminal, an editor or the
// files around, and inputs that would block or take quadratic time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "view/files.h"
#include "view/front/report_front.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

using Args = std::vector<std::string>;

const char kCallsSub[] = "       PROCEDURE DIVISION.\r\n           CALL 'SUB'.\r\n";

// Whether `text` holds what a terminal takes as a command: a C0 control but the line end, DEL,
// a C1 control in UTF-8 (0xC2 0x80 to 0xC2 0x9F), or a C1 byte right after ASCII.
bool holdsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto before = i == 0 ? 0u : static_cast<unsigned char>(text[i - 1]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte >= 0x80 && byte <= 0x9F && (before < 0x80 || before == 0xC2)) return true;
  }
  return false;
}

class HostileInputTest : public ScratchTest {};

// A program named to set the terminal's title, and names holding a C1 control as UTF-8 and as a
// Latin-1 byte: the warnings about them and the text outputs show every control as \xHH.
TEST_F(HostileInputTest, ControlCharactersOfNamesNeverReachTheTerminal) {
  SKIP_ON_WINDOWS("file names with control characters, which Windows refuses");
  const std::string title = "\x1B]0;pw\x07";
  for (const char* folder : {"one", "two"}) {
    fs::create_directory(folder);
    writeFile(std::string(folder) + "/" + title + ".CBL", kCallsSub);
  }
  writeFile(
      "one/A\xC2\x9B"
      "2J.CBL",
      kCallsSub);
  writeFile(
      "one/B\x9B"
      "2J.CBL",
      kCallsSub);
  const std::string first = runQuorvel("one/*", true);
  const std::string second = runQuorvel("two/*", true);
  fs::remove("one/" + title + ".CBL");

  const ViewRun entry = view({"entry", first});
  EXPECT_EQ(entry.out, "\\x1B]0;pw\\x07\nA\\x9B2J\nB\\x9B2J\n");
  const ViewRun run = view({"quickfix", first, second});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(holdsControl(run.err)) << run.err;
  EXPECT_FALSE(holdsControl(run.out)) << run.out;
  EXPECT_NE(run.err.find(": program \\x1B]0;pw\\x07 is left out: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": the source of \\x1B]0;pw\\x07 is not found; its calls are left out"),
            std::string::npos)
      << run.err;
  // An error names a file as the warnings do.
  writeFile("bad" + title + ".XRF", "not a report\n");
  const ViewRun bad = view({"summary", "bad" + title + ".XRF"});
  EXPECT_EQ(bad.err,
            "quorvel-view: bad\\x1B]0;pw\\x07.XRF:1: not a report header "
            "(NAME,yymmdd,ppp,ccc)\n");
}

#ifndef _WIN32
// A FIFO in place of a report or a source is refused at once, never waited for.
TEST_F(HostileInputTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("pipe.XRF", 0600), 0);
  ASSERT_EQ(mkfifo("pipe.CBL", 0600), 0);
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"summary", "pipe.XRF"}, "quorvel-view: pipe.XRF: is not a regular file, not a report\n"},
      {{"summary", "pipe.CBL"}, "quorvel-view: pipe.CBL: is not a regular file\n"},
  };
  for (const auto& [args, err] : cases) {
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.err, err);
  }
}
#else
SKIPPED_ON_WINDOWS(HostileInputTest, AFifoIsRefusedWithoutWaitingForAWriter,
                   "FIFOs (file_system_win32_test refuses devices)");
#endif

// Ten thousand reports, some of them one file by another path: each is looked at once, and the
// second ways to a file are told.
TEST_F(HostileInputTest, ManyReportsAreToldApartByTheFileTheyAre) {
  SKIP_ON_WINDOWS("symbolic links, which Wine makes none of");
  fs::create_directory("many");
  std::vector<std::string> paths;
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/R%05d.XRF", i);
    writeFile(name, "");
    paths.emplace_back(name);
  }
  fs::create_hard_link("many/R00000.XRF", "many/hard.XRF");
  fs::create_symlink("R00001.XRF", "many/soft.XRF");
  paths.insert(paths.end(),
               {"many/hard.XRF", "many/soft.XRF", "many/R00002.XRF", "many/../many/R00003.XRF"});
  std::vector<std::string> warnings;
  const std::vector<std::string> distinct = distinctReports(paths, warnings);
  EXPECT_EQ(distinct.size(), 10000u);
  EXPECT_EQ(distinct.back(), "many/R09999.XRF");
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "quorvel-view: warning: many/hard.XRF is the same file as many/R00000.XRF; it is "
                "read once",
                "quorvel-view: warning: many/soft.XRF is the same file as many/R00001.XRF; it is "
                "read once",
                "quorvel-view: warning: many/R00002.XRF is given twice; it is read once",
                "quorvel-view: warning: many/../many/R00003.XRF is the same file as "
                "many/R00003.XRF; it is read once"}));
}

// Sources that crashed the command or took gigabytes: each ends in a warning at its place,
// exit 0, and the text after the hostile part is read (P1 still calls AFTER).
TEST_F(HostileInputTest, SourcesThatWouldCrashOrExhaustMemoryEndInAWarning) {
  const std::string after = "PROCEDURE DIVISION.\nCALL 'AFTER'.\n";
  std::string continued = line("IDENTIFICATION DIVISION.") + line("PROGRAM-ID. P1.") +
                          line("PROCEDURE DIVISION.") + line("    MOVE " + std::string(57, 'A'));
  for (int i = 0; i < 10'000; ++i) continued += "      -    " + std::string(61, 'B') + "\n";
  continued += line("    TO C.") + line("    CALL 'AFTER'.");
  std::string pieces;
  for (int i = 0; i < 60'000; ++i) pieces += ":T:";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string warning;  // how the warnings begin
    std::string copied;   // the copybooks among P1's callees
  } cases[] = {
      {">>IF nested 80,000 deep",
       {{"P1.cbl", "PROGRAM-ID. P1.\n>>IF " + std::string(80'000, '(') + "\n>>END-IF\n" + after}},
       "quorvel-view: warning: src/P1.cbl:2: cannot read the condition of >>IF ((((",
       ""},
      {"a word continued over 10,000 lines",
       {{"P1.cbl", continued}},
       "quorvel-view: warning: src/P1.cbl:4: a word continued past 4096 characters: the rest "
       "of it is left out\n",
       ""},
      {"REPLACING joins 60,000 pieces",
       {{"P1.cbl",
         "PROGRAM-ID. P1.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
         "COPY W4 REPLACING ==:T:== BY ==AB==.\n" +
             after},
        {"W4.cpy", "01 " + pieces + " PIC X.\n"}},
       "quorvel-view: warning: src/W4.cpy:1: a word that replacement joins is longer than 4096 "
       "characters: the rest of it is left out\n",
       "  copybook W4 (1, line 4) copy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("src");
    fs::create_directory("src");
    for (const auto& [name, text] : c.files) writeFile("src/" + name, text);
    const ViewRun run = view({"callees", "P1", "src/"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& text = c.files[0].second;
    const auto line = 1 + std::count(text.begin(), text.begin() + text.find("CALL 'AFTER'"), '\n');
    EXPECT_EQ(run.out, "P1\n  AFTER (1, line " + std::to_string(line) + ")\n" + c.copied);
    EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << run.err.substr(0, 300);
  }
}

// A source past the largest that is read is passed over with a warning; the others are read.
TEST_F(HostileInputTest, ASourceTooLargeIsPassedOver) {
  fs::create_directory("src");
  writeFile("src/A.cbl", "PROGRAM-ID. A.\nPROCEDURE DIVISION.\nCALL 'AFTER'.\n");
  writeFile("src/BIG.cbl", "");
  fs::resize_file("src/BIG.cbl", std::uintmax_t{33} << 20);
  const ViewRun run = view({"callees", "A", "src/"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "A\n  AFTER (1, line 3)\n");
  EXPECT_EQ(run.err,
            "quorvel-view: warning: src/BIG.cbl: larger than 33554432 bytes; it is passed over\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// More threads asked for than the address space holds stacks for: the threads that can be
// made read every source.
TEST_F(HostileInputTest, ThreadsThatCannotBeMadeAreDoneWithout) {
  SKIP_ON_WINDOWS("ulimit -v of a POSIX shell");
  fs::create_directory("src");
  for (int i = 0; i < 300; ++i) {
    writeFile("src/P" + std::to_string(i) + ".cbl",
              "PROGRAM-ID. P" + std::to_string(i) + ".\nPROCEDURE DIVISION.\nCALL 'X'.\n");
  }
  int status = -1;
  const std::string out = capture(
      "ulimit -v 1000000; " + std::string(QUORVEL_VIEW_BINARY) + " summary -j 1000 src 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, view({"summary", "-j", "1", "src"}).out);
}
#endif

// A report whose tag-jump rows name files outside its folder: "/etc/passwd" beside a report
// of no folder would be read as the absolute path.
TEST_F(HostileInputTest, SourcesAreOnlyFoundInTheReportsOwnFolder) {
  fs::create_directory("rep");
  writeFile("UP.CBL", "");
  writeFile("rep/OWN.CBL", "");
  const std::string names = ",S\r\n,U\r\n,B\r\n,\r\n,\r\n,\r\n,\r\n,\r\n";
  const auto report = [&](const std::string& own, const std::vector<std::string>& fields) {
    std::string text = own + ",261222," + "00" + std::to_string(fields.size()) + ",001\r\n" + names;
    for (std::size_t p = 0; p < fields.size(); ++p)
      text += "PROG" + std::to_string(p) + "   ,1\r\n";
    for (int i = 0; i < 100; ++i) text += "\r\n";
    for (const std::string& field : fields) {
      text += field + std::string(15 - field.size(), ' ') + ",00002\r\n";
    }
    return text;
  };
  writeFile("rep/R.XRF", report("rep/R.XRF", {"/etc/passwd", "../UP.CBL", "OWN.CBL", ".."}));
  writeFile("TOP.XRF", report("TOP.XRF", {"/etc/passwd"}));
  const ViewRun quickfix = view({"quickfix", "rep/R.XRF"});
  EXPECT_EQ(quickfix.out, "rep/OWN.CBL:2:1: PROG2 calls SUB (1)\n");
  for (const char* program : {"PROG0", "PROG1", "PROG3"}) {
    EXPECT_NE(quickfix.err.find(std::string(": the source of ") + program + " is not found"),
              std::string::npos)
        << quickfix.err;
  }
  const ViewRun json = view({"json", "TOP.XRF"});
  EXPECT_NE(json.out.find("\"source\": null"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("passwd\""), std::string::npos) << json.out;
}

// "x:1:1: y.CBL:2:1: ..." would read as file x, line 1: such a path is left out, with a warning.
TEST_F(HostileInputTest, AQuickfixPathThatWouldBeMisreadIsLeftOut) {
  SKIP_ON_WINDOWS("file names with a colon, which Windows refuses");
  fs::create_directory("q");
  writeFile("q/x:1:1: y.CBL", kCallsSub);
  writeFile("q/a:b.CBL", kCallsSub);
  const std::string report = runQuorvel("q/*", true);
  const ViewRun run = view({"quickfix", report});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "q/a:b.CBL:2:1: a:b calls SUB (1)\n");
  EXPECT_EQ(run.err,
            "quorvel-view: warning: q/x:1:1: y.CBL: a ':' before a digit in this path would be "
            "read as its end; its calls are left out of the quickfix lines\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
}

// The header of a tags file comes first whatever the names; a name that would read as a
// pseudo-tag, or breaks a line, is left out with a warning.
TEST_F(HostileInputTest, TagsKeepTheirHeaderFirstAndLeaveOutNamesThatCannotBeTags) {
  SKIP_ON_WINDOWS("file names with tabs and line ends, which Windows refuses");
  fs::create_directory("t");
  for (const char* name : {"!_TAG_X", "TAB\tX", "ESC\x1BX", "OK"}) {
    writeFile(std::string("t/") + name + ".CBL", kCallsSub);
  }
  const std::string report = runQuorvel("t/*", true);
  const ViewRun run = view({"tags", report});
  EXPECT_EQ(run.out,
            "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
            "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
            "!_TAG_PROGRAM_NAME\tquorvel-view\t//\n"
            "!_TAG_PROGRAM_VERSION\t" QUORVEL_VERSION
            "\t//\n"
            "OK\tt/OK.CBL\t1\n");
  EXPECT_NE(run.err.find(": !_TAG_X cannot be a tag (it begins with !_ or holds a control "
                         "character); it is left out\n"),
            std::string::npos)
      << run.err;
  // An escape is no tab and no line end: the warning names what it is.
  for (const char* name : {"TAB\\x09X", "ESC\\x1BX"}) {
    EXPECT_NE(run.err.find(std::string(": a control character in the path of a source; ") + name +
                           " has no tag"),
              std::string::npos)
        << run.err;
  }

  // A name that sorts before the header (a leading space) stays after it, and the file says
  // it is not sorted, so that an editor reads it through.
  writeFile("t/ LEAD.CBL", kCallsSub);
  const std::string again = runQuorvel("t/*", true);
  const std::string tags = view({"tags", again}).out;
  EXPECT_EQ(tags.rfind("!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
                       "!_TAG_FILE_SORTED\t0\t",
                       0),
            0u)
      << tags;
  EXPECT_NE(tags.find("//\n LEAD\tt/ LEAD.CBL\t1\nOK\t"), std::string::npos) << tags;
}

class OutputRulesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    report_ = fixtureReport("sysa", "A");
    json_ = view({"json", report_}).out;
  }
  std::string report_;
  std::string json_;
};

#ifndef _WIN32
// A FIFO and a character device are written into; neither is replaced.
TEST_F(OutputRulesTest, AFifoAndADeviceAreWrittenInto) {
  ASSERT_EQ(mkfifo("out.fifo", 0600), 0);
  std::string read;
  std::thread reader([&read] {
    std::ifstream in("out.fifo", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    read = all.str();
  });
  const ViewRun run = view({"json", "-o", "out.fifo", report_});
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read, json_);
  EXPECT_TRUE(fs::is_fifo("out.fifo"));

  // As root, a device node of our own; otherwise the system's null device.
  std::string device = "/dev/null";
  if (geteuid() == 0 && mknod("null.dev", S_IFCHR | 0666, makedev(1, 3)) == 0) device = "null.dev";
  EXPECT_EQ(view({"json", "-o", device, report_}).status, 0);
  EXPECT_TRUE(fs::is_character_file(device));
}
#else
SKIPPED_ON_WINDOWS(OutputRulesTest, AFifoAndADeviceAreWrittenInto,
                   "FIFOs and device nodes (file_system_win32_test writes into NUL)");
#endif

// /dev/stdout is the standard output as it stands: a file it goes to is written on, not
// replaced, so that what the shell wrote before stays.
TEST_F(OutputRulesTest, DevStdoutIsTheStandardOutputItself) {
  SKIP_ON_WINDOWS("/dev/stdout and a POSIX shell");
  int status = -1;
  capture("{ echo first; " + std::string(QUORVEL_VIEW_BINARY) + " json -o /dev/stdout " + report_ +
              "; } > joined.txt",
          &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile("joined.txt"), "first\n" + json_);
}

// An answer never replaces a file it was made from, whatever the way to it; nor is a folder,
// a socket or a link to nothing taken for a file to write.
TEST_F(OutputRulesTest, AnInputAndWhatIsNoFileAreRefused) {
  SKIP_ON_WINDOWS("symbolic and hard links, sockets (file_system_win32_test refuses devices)");
  const std::string before = readFile(report_);
  fs::create_hard_link(report_, "same.XRF");
  fs::create_directory("folder");
  fs::create_symlink("nowhere/file", "dangling");
  const std::vector<std::pair<Args, std::string>> refusals = {
      {{"json", "-o", report_, report_},
       "quorvel-view: sysa/A.XRF: is one of the inputs (sysa/A.XRF); it is not replaced\n"},
      {{"json", "-o", "same.XRF", report_},
       "quorvel-view: same.XRF: is one of the inputs (sysa/A.XRF); it is not replaced\n"},
      {{"tags", "-o", "sysa/AMAIN.CBL", report_},
       "quorvel-view: sysa/AMAIN.CBL: is one of the inputs (sysa/AMAIN.CBL); it is not "
       "replaced\n"},
      {{"json", "-o", "folder", report_},
       "quorvel-view: folder: is a directory; name a file to write\n"},
      {{"json", "-o", "dangling", report_},
       "quorvel-view: dangling: is a link to a file that does not exist; it is not written "
       "through\n"},
  };
  for (const auto& [args, err] : refusals) {
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 2) << args[2];
    EXPECT_EQ(run.err, err);
  }
  EXPECT_EQ(readFile(report_), before);
  EXPECT_FALSE(fs::exists("nowhere"));
}

// Files that the graph has no node or call in are inputs too: a copybook without a CALL, an
// INCLUDE group of DD statements alone, a procedure of --proclib without a step.
TEST_F(HostileInputTest, NoFileTheRunReadIsReplaced) {
  fs::create_directories("sys");
  fs::create_directories("lib");
  writeFile("sys/MAIN.cbl", program("MAIN", line("COPY REC."), line("    CALL 'SUB'.")));
  writeFile("sys/REC.cpy", line("01 REC PIC X."));
  writeFile("sys/RUN.jcl",
            "//RUN JOB\n//S EXEC PGM=MAIN\n// INCLUDE MEMBER=OUTS\n"
            "//T EXEC NIGHT\n");
  writeFile("sys/OUTS", "//SYSOUT DD SYSOUT=*\n");
  writeFile("lib/NIGHT.prc", "//NIGHT PROC\n");
  for (const char* read : {"sys/REC.cpy", "sys/OUTS", "lib/NIGHT.prc"}) {
    const std::string before = readFile(read);
    const ViewRun run = view({"json", "-o", read, "sys/", "--proclib", "lib/"});
    EXPECT_EQ(run.status, 2) << read;
    EXPECT_EQ(run.err, "quorvel-view: " + std::string(read) + ": is one of the inputs (" + read +
                           "); it is not replaced\n");
    EXPECT_EQ(readFile(read), before);
  }
}

#ifndef _WIN32
// Ctrl-C or SIGTERM while -o writes: the old file stays, no temporary file is left, and the
// signal then ends the run as it would have. A watcher in the child sends the signal as soon as
// the temporary file is there; it holds the signal off itself, so that the writer takes it.
TEST_F(HostileInputTest, ASignalWhileAnOutputIsWrittenLeavesNoTemporaryFile) {
  writeFile("out.txt", "old");
  const std::string contents(std::size_t{64} << 20, 'x');
  const auto temporaries = [] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".out.txt.", 0) == 0) found.push_back(name);
    }
    return found;
  };
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    int status = 0;
    // The watcher may look too late, once in a while: then the run is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, nullptr);
        std::thread watcher([&] {
          while (temporaries().empty()) {
          }
          kill(getpid(), signal);
        });
        watcher.detach();
        pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
        try {
          writeFileAtomically("out.txt", contents);
        } catch (...) {
        }
        _exit(3);
      }
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) break;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(temporaries(), std::vector<std::string>());
    const std::string now = readFile("out.txt");
    EXPECT_TRUE(now == "old" || now == contents) << now.size();
  }
}
#else
SKIPPED_ON_WINDOWS(HostileInputTest, ASignalWhileAnOutputIsWrittenLeavesNoTemporaryFile,
                   "fork and POSIX signals");
#endif

// A file that is replaced keeps its permissions.
TEST_F(OutputRulesTest, AReplacedFileKeepsItsMode) {
  SKIP_ON_WINDOWS("POSIX file modes");
  writeFile("graph.json", "old");
  ASSERT_EQ(chmod("graph.json", 0600), 0);
  ASSERT_EQ(view({"json", "-o", "graph.json", report_}).status, 0);
  EXPECT_EQ(readFile("graph.json"), json_);
  struct stat info {};
  ASSERT_EQ(stat("graph.json", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace quorvel::view::testing
