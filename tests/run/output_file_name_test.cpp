#include "run/output_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

namespace quorvel::testing {
namespace {

// Hands every call to a FakeSystem and counts how often the date is read.
class DateCountingSystem final : public System {
 public:
  explicit DateCountingSystem(FakeSystem& inner) : inner_(inner) {}
  int dateReads() const { return dateReads_; }

  void writeConsole(const char* bytes, std::size_t count) override {
    inner_.writeConsole(bytes, count);
  }
  CalendarDate today() override {
    ++dateReads_;
    return inner_.today();
  }
  int openForReading(const char* path, int* handle) override {
    return inner_.openForReading(path, handle);
  }
  int readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) override {
    return inner_.readBytes(handle, buffer, capacity, count);
  }
  int createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                            int* handle) override {
    return inner_.createTemporaryBeside(targetPath, temporaryPath, handle);
  }
  int writeBytes(int handle, const char* bytes, std::size_t count) override {
    return inner_.writeBytes(handle, bytes, count);
  }
  int closeFile(int handle) override { return inner_.closeFile(handle); }
  int renameFile(const char* from, const char* to) override { return inner_.renameFile(from, to); }
  int removeFile(const char* path) override { return inner_.removeFile(path); }
  int openDirectory(const char* path, int* handle) override {
    return inner_.openDirectory(path, handle);
  }
  int readDirectory(int handle, DirectoryEntry* entry, bool* found) override {
    return inner_.readDirectory(handle, entry, found);
  }
  void closeDirectory(int handle) override { inner_.closeDirectory(handle); }
  FileKind kindOf(const char* path) override { return inner_.kindOf(path); }

 private:
  FakeSystem& inner_;
  int dateReads_ = 0;
};

// A directory prefix of exactly `length` characters, ending in a separator.
std::string prefixOf(std::size_t length, char separator = '\\') {
  return std::string(length - 1, 'D') + separator;
}

struct NameCase {
  std::string group;
  std::string name;  // without trailing spaces
  bool extensionComplete;
  bool readsDate;
};

// The name is the group's drive and directory (":", "\" and "/" end it), its stem before the
// first "." or "*" (or yymmdd when the file-name part begins with "*") and ".XRF", composed in
// 32 positions: what does not fit is cut, the extension too.
TEST(OutputFileNameTest, DerivesNameFromGroupInThirtyTwoPositions) {
  const std::string last50 = std::string(49, 'E') + "\\";
  const std::vector<NameCase> cases = {
      {"C:\\SRC\\AA*.*", "C:\\SRC\\AA.XRF", true, false},
      {"C:\\SRC\\*.*", "C:\\SRC\\981225.XRF", true, true},
      {"*.CBL", "981225.XRF", true, true},
      {"PAYROLL.CBL", "PAYROLL.XRF", true, false},
      {"A:PAY*.COB", "A:PAY.XRF", true, false},
      {"C:*.*", "C:981225.XRF", true, true},
      {"..\\SRC\\X?.CBL", "..\\SRC\\X?.XRF", true, false},
      {"SOURCE01*.CBL", "SOURCE01.XRF", true, false},
      {"LONGERNAME*.*", "LONGERNAME.XRF", true, false},
      {"C:\\SRC\\.CBL", "C:\\SRC\\.XRF", true, false},
      {"C:\\SRC\\", "C:\\SRC\\.XRF", true, false},
      {"c:\\src\\aa*.*", "c:\\src\\aa.XRF", true, false},
      {"C:/SRC/AA*.*", "C:/SRC/AA.XRF", true, false},
      {"src/*.cbl", "src/981225.XRF", true, true},
      {"../src/AA*.CBL", "../src/AA.XRF", true, false},
      {"C:SRC\\AA*.*", "C:SRC\\AA.XRF", true, false},
      {"AA", "AA.XRF", true, false},
      {"?*.CBL", "?.XRF", true, false},
      // The 32 positions: ".XRF" just fits, is cut to ".X", is dropped, or nothing but the
      // directory fits.
      {prefixOf(26) + "AB*.*", prefixOf(26) + "AB.XRF", true, false},
      {prefixOf(28) + "AB*.*", prefixOf(28) + "AB.X", false, false},
      {prefixOf(30) + "AB*.*", prefixOf(30) + "AB", false, false},
      {prefixOf(30, '/') + "AB*", prefixOf(30, '/') + "AB", false, false},
      {prefixOf(32) + "AB*.*", prefixOf(32), false, false},
      {prefixOf(40) + "*.*", prefixOf(40).substr(0, 32), false, true},
      // The last separator is the 50th character: no name part, so no date either, even
      // though a "*" followed it before the group was cut to 50.
      {last50, last50.substr(0, 32), false, false},
      {last50 + "*.*", last50.substr(0, 32), false, false},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE("group \"" + row.group + "\"");
    FakeSystem fake;
    fake.setDate(1998, 12, 25);
    DateCountingSystem system(fake);
    Console console(system, 0, nullptr);
    const DerivedOutputName derived = deriveOutputFileName(TargetGroup(row.group), console);
    EXPECT_EQ(derived.name.trimmed(), row.name);
    EXPECT_EQ(derived.extensionComplete, row.extensionComplete);
    EXPECT_EQ(system.dateReads(), row.readsDate ? 1 : 0);
    EXPECT_EQ(fake.console(), "");
  }
}

}  // namespace
}  // namespace quorvel::testing
